// The document changes behind the theme and font choice.

import type { PageLook } from "./main_window";

export const document_look: PageLook = {
  set_root_attribute(name, value) {
    document.documentElement.setAttribute(name, value);
  },
  // The element goes after the global stylesheet, so its rules win over the defaults.
  set_theme_rules(css) {
    let element = document.getElementById("file-themes");
    if (!element) {
      element = document.createElement("style");
      element.id = "file-themes";
      document.head.appendChild(element);
    }
    element.textContent = css;
  },
};
