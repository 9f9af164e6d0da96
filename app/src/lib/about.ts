// Addresses and lines of the About dialog.

export const WEBSITE_URL = "https://velmar-librarian.example.org/";
export const CONTACT_ADDRESS = "hello@velmar-librarian.example.org";
export const INSTRUMENT_URL = "https://sequential.com/product/prophet-12/";

export const mail_url = (address: string): string => `mailto:${address}`;
export const version_line = (version: string): string => `Version ${version}`;

export const ABOUT = {
  name: "Velmar Librarian",
  tagline: "Patch librarian for the Sequential Prophet 12",
  summary: "Back up, browse and restore programs on a Sequential Prophet 12 over MIDI SysEx.",
  illustration_alt: "Illustration of a Prophet 12: its knobs lit red above the keyboard, in a dark room",
  illustration_caption: "Drawn illustration, not a photograph",
  origin:
    "The Prophet 12 was designed by Dave Smith Instruments, the company now called Sequential, and released in 2013.",
  instrument_link: "Prophet 12 at sequential.com ↗",
  technology: "Built with C++20, Qt 6 WebEngine, RtMidi, Svelte 5 and Vite.",
  credits:
    "Built-in themes follow the palettes of Dracula, Catppuccin, Tokyo Night, Gruvbox, One Dark Pro, Rosé Pine, Kanagawa, Everforest and Solarized; thirty terminal colour schemes (MIT License) are included, and the fonts Fira Code (SIL Open Font License 1.1), JetBrains Mono (Apache License 2.0) and Hack (MIT License and Bitstream Vera License). See Help → Licences.",
  affiliation:
    "Not affiliated with, endorsed or supported by Sequential. Prophet 12 is a trademark of its owner.",
  licence:
    "Free and open source under the MIT License, provided as is without warranty; you use it at your own risk. See Help → Licences and Help → Disclaimer.",
} as const;
