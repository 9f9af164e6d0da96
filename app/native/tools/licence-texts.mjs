// licence-texts.mjs <app folder> <the UI build's record> <native library list> <output .json>
// Writes the Licences dialog's texts (build-web-ui.sh licences runs it). The code that makes them
// is the UI build's plugin, in TypeScript: Vite's module runner loads it.
import { resolve } from "node:path";
import { runnerImport } from "vite";

const [app, record, list, output] = process.argv.slice(2);
if (!output) {
  console.error("usage: licence-texts.mjs <app folder> <the UI build's record> <native library list> <output .json>");
  process.exit(2);
}
const { module } = await runnerImport(resolve(app, "licences_plugin.ts"));
module.write_licence_texts(record, list, output);
