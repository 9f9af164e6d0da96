#pragma once
// Theme files: the terminal colour-scheme format (*.conf, also the built-in schemes), the
// program's own TOML format (*.toml), one theme-list row per file, and the text save_theme writes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "colour.hpp"

namespace velmar::prefs {

using Json = nlohmann::ordered_json;

// One row of the theme list.
struct ThemeEntry {
  std::string id;    // "kitty:<table id>" or "user:<file stem>"
  std::string name;
  std::string file;  // the user file's path as text; empty for built-in themes
  bool dark = true;
  std::vector<CssVar> vars;  // twelve when usable, empty when `error` is set
  std::vector<std::string> notes;
  std::optional<std::string> error;
  std::optional<std::string> credit;
};

// All eight keys in their fixed order; every text made valid UTF-8 so the writer never throws.
Json to_json(const ThemeEntry& entry);

// The value of the first "## <key>: value" header (key compared ignoring ASCII case).
std::optional<std::string> terminal_theme_header(std::string_view text, std::string_view key);

struct TerminalTheme {
  std::string name;  // of the last "## name:" line, possibly empty
  GivenColours colours;
};
tl::expected<TerminalTheme, std::string> parse_terminal_theme(std::string_view text);

struct TomlTheme {
  std::string name;
  std::optional<bool> dark;
  GivenColours colours;
};
tl::expected<TomlTheme, std::string> parse_toml_theme(std::string_view text);

// Fills the entry's variables, dark flag and notes from its colours, or sets its error.
void complete_entry(ThemeEntry& entry, const GivenColours& colours, std::optional<bool> dark,
                    bool adjust);

// Nothing when the path is not a theme file (extension other than "toml" or "conf"); else its
// row, usable or with `error` set.
std::optional<ThemeEntry> load_theme_file(const std::filesystem::path& path);

// Every character that is not alphanumeric becomes "-".
std::string theme_slug(std::string_view text);
// The file name's stem for a theme name: "dracula-mine" for "Dracula (mine)", "theme" when empty.
std::string theme_file_stem(std::string_view trimmed_name);

// The text of a saved theme file; `vars` maps style variables to colour texts.
std::string theme_file_text(std::string_view trimmed_name, bool dark,
                            const std::vector<std::pair<std::string, std::string>>& vars);

}  // namespace velmar::prefs
