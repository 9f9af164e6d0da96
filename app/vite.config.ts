import { defineConfig } from "vitest/config";
import { svelte } from "@sveltejs/vite-plugin-svelte";
import { licences } from "./licences_plugin.ts";

// Qt 6.4's web engine is Chromium 102: nothing newer may reach the bundle.
const ENGINE = "chrome102";

export default defineConfig({
  plugins: [svelte({ configFile: false }), licences()],
  resolve: {
    // The stylesheet names the TrueType faces of the Debian font packages (fonts-jetbrains-mono,
    // fonts-hack) as "system-fonts/<path>": the build reads them from there and emits them as
    // hashed assets like every other file of the UI. A missing file fails the build.
    alias: [{ find: /^system-fonts\//, replacement: "/usr/share/fonts/truetype/" }],
  },
  build: {
    target: ENGINE,
    // Nothing goes inline: the page's policy refuses data: fonts, and the engine writes every
    // refusal to the terminal. Every file, fonts and images alike, is served from the origin.
    assetsInlineLimit: 0,
    cssTarget: ENGINE,
    // The shell serves one script (its hash goes into the page's policy) and one stylesheet.
    cssCodeSplit: false,
    // The build folder is packed whole: files of an earlier build must not linger there,
    // also when it lies outside this project.
    emptyOutDir: true,
    modulePreload: false,
    rolldownOptions: {
      output: {
        codeSplitting: false,
        // The one stylesheet is named after the page like the script, not "style".
        assetFileNames: (asset) =>
          asset.names.some((name) => name.endsWith(".css"))
            ? "assets/index-[hash][extname]"
            : "assets/[name]-[hash][extname]",
      },
    },
  },
  // Per-module TypeScript/JS transforms (Vite 8 uses Oxc where older Vites used esbuild).
  oxc: {
    target: ENGINE,
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
  },
});
