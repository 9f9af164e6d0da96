/*
 * Turns theme files into rows for the theme list, and colours back into file text. load_theme_file
 * picks a parser by extension: parse_terminal_theme for .conf, parse_toml_theme for .toml. Both
 * reduce their input to a name and a set of given colours, which complete_entry expands into style
 * variables or an error on the row. A bad file therefore still yields a row that says what is
 * wrong. In the other direction, theme_file_stem makes a file name from a theme name and
 * theme_file_text writes TOML that parse_toml_theme reads back. The functions keep no state
 * between calls.
 */
#include "theme_files.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "file_io.hpp"
#include "velmar/core/text.hpp"

namespace velmar::prefs {

namespace {

// Lines separated by line feeds; a carriage return before a line feed belongs to the separator.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's text, so that buffer must outlive the result. A final line
  // feed adds no empty last line, but blank lines inside the text are kept: "a\n\nb\n" gives "a",
  // "" and "b". A carriage return at the very end, with no line feed after it, stays on its line.
  std::vector<std::string_view> out;
  while (!text.empty()) {
    auto nl = text.find('\n');
    auto line = text.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool equals_ascii_ignore_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only A to Z are folded, whatever the locale; bytes of non-ASCII characters must match
    // exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The names allowed under [palette]. The error for an unknown name prints them in this order, and
// a test compares that text exactly.
constexpr std::array<std::string_view, 7> PALETTE_NAMES{"red",  "orange", "green", "cyan",
                                                        "blue", "purple", "pink"};

// The colour keys accepted at the top level of a TOML theme; they also become the keys of the
// parsed colours. A key outside this list, other than name, dark and palette, is an error.
constexpr std::array<std::string_view, 15> COLOUR_KEYS{
    "background", "panel", "alt_row", "hover",  "border", "text", "muted", "accent",
    "on_accent",  "ok",    "danger",  "highlight", "link", "raised", "selected"};

std::string colour_error(std::string_view key) {
  return fmt::format("{} should be a colour such as \"#1e2227\"", key);
}

// A value that is not a string and a string that is not a colour both give nothing, so callers
// report the two cases with the same message.
std::optional<Colour> string_colour(const toml::node& node) {
  const auto* s = node.as_string();
  if (!s) return std::nullopt;
  return parse_colour(s->get());
}

// Keys in ascending byte order, whatever order the file has them in.
std::vector<std::pair<std::string, const toml::node*>> sorted_keys(const toml::table& table) {
  // The pointers refer to nodes inside the table, so the table must stay alive and unchanged while
  // the result is in use.
  std::vector<std::pair<std::string, const toml::node*>> out;
  for (auto&& [key, node] : table) out.emplace_back(std::string(key.str()), &node);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace

Json to_json(const ThemeEntry& e) {
  Json vars = Json::array();
  // Each variable becomes a two-element array rather than an object member, so the order of the
  // list is carried over.
  for (const auto& [var, colour] : e.vars) vars.push_back(Json::array({text::to_valid_utf8(var), text::to_valid_utf8(colour)}));
  Json notes = Json::array();
  for (const auto& n : e.notes) notes.push_back(text::to_valid_utf8(n));
  Json j = Json::object();
  j["id"] = text::to_valid_utf8(e.id);
  j["name"] = text::to_valid_utf8(e.name);
  j["file"] = text::to_valid_utf8(e.file);
  j["dark"] = e.dark;
  j["vars"] = std::move(vars);
  j["notes"] = std::move(notes);
  // A missing error or credit is written as null, which keeps the set of keys the same for each
  // row.
  j["error"] = e.error ? Json(text::to_valid_utf8(*e.error)) : Json(nullptr);
  j["credit"] = e.credit ? Json(text::to_valid_utf8(*e.credit)) : Json(nullptr);
  return j;
}

std::optional<std::string> terminal_theme_header(std::string_view text, std::string_view key) {
  for (auto line : lines_of(text)) {
    // The line is not trimmed first, so an indented "##" does not count as a header here, although
    // parse_terminal_theme accepts an indented name line.
    if (line.substr(0, 2) != "##") continue;
    auto rest = line.substr(2);
    // Splitting at the first colon leaves later ones in the value: "## upstream: a:b" gives "a:b".
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) continue;
    if (!equals_ascii_ignore_case(text::trim_space(rest.substr(0, colon)), key)) continue;
    auto value = text::trim_space(rest.substr(colon + 1));
    // A header with a blank value is passed over, so a later one with the same key can still
    // supply the value.
    if (value.empty()) continue;
    return std::string(value);
  }
  return std::nullopt;
}

tl::expected<TerminalTheme, std::string> parse_terminal_theme(std::string_view text) {
  TerminalTheme out;
  TerminalColours table;
  for (auto raw : lines_of(text)) {
    auto line = text::trim_space(raw);
    // This test must come before the comment test below, because a name line also starts with '#'.
    // The match is exact: "##name:" without the space is an ordinary comment.
    if (line.size() >= 8 && line.substr(0, 8) == "## name:") {
      out.name = std::string(text::trim_space(line.substr(8)));
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    auto parts = text::split_space(line);
    if (parts.size() < 2) continue;
    // Words after the second are ignored. A line with an unreadable colour stores nothing, so an
    // earlier good value for the same key stays; otherwise the later line wins.
    if (auto c = parse_colour(parts[1])) table[std::string(parts[0])] = *c;
  }
  // The two required colours are looked up only after the whole text is read, so their position in
  // the file is free. With both missing, the background is the one reported.
  auto background = required_terminal_colour(table, "background");
  if (!background) return tl::make_unexpected(background.error());
  auto foreground = required_terminal_colour(table, "foreground");
  if (!foreground) return tl::make_unexpected(foreground.error());
  out.colours["panel"] = *background;
  out.colours["text"] = *foreground;
  // The last argument is the colour used when the file gives none for that number: without a
  // readable color4 line, accent becomes #6aaaf0.
  out.colours["accent"] = numbered_terminal_colour(table, 4, 0x6aaaf0);
  out.colours["ok"] = numbered_terminal_colour(table, 2, 0x8fcf6e);
  out.colours["danger"] = numbered_terminal_colour(table, 1, 0xcc6666);
  out.colours["selected"] = numbered_terminal_colour(table, 3, 0xe0af68);
  return out;
}

tl::expected<TomlTheme, std::string> parse_toml_theme(std::string_view text) {
  toml::table doc;
  try {
    doc = toml::parse(text);
  } catch (const toml::parse_error& e) {
    // description() holds the message without the line and column.
    return tl::make_unexpected(std::string(e.description()));
  } catch (const std::exception& e) {
    return tl::make_unexpected(std::string(e.what()));
  }

  TomlTheme out;
  // Parsing stops at the first bad key, so the sorted order decides which error is shown. With
  // both name and dark wrong, the message is about dark, wherever they stand in the file.
  for (const auto& [key, node] : sorted_keys(doc)) {
    if (key == "name") {
      const auto* s = node->as_string();
      if (!s) return tl::make_unexpected("name should be text in quotes");
      out.name = s->get();
    } else if (key == "dark") {
      const auto* b = node->as_boolean();
      if (!b) return tl::make_unexpected("dark should be true or false");
      out.dark = b->get();
    } else if (key == "palette") {
      const auto* palette = node->as_table();
      if (!palette) return tl::make_unexpected("palette should be a [palette] section");
      for (const auto& [pkey, pnode] : sorted_keys(*palette)) {
        if (std::find(PALETTE_NAMES.begin(), PALETTE_NAMES.end(), pkey) == PALETTE_NAMES.end()) {
          return tl::make_unexpected(fmt::format("the palette has no colour {} (it has {})", pkey,
                                                 fmt::join(PALETTE_NAMES, ", ")));
        }
        auto c = string_colour(*pnode);
        if (!c) return tl::make_unexpected(colour_error(pkey));
        // The prefix keeps palette colours apart from the top-level keys in the one map. A quoted
        // top-level key "palette.green" cannot slip in this way, since it is not in COLOUR_KEYS.
        out.colours["palette." + pkey] = *c;
      }
    } else if (std::find(COLOUR_KEYS.begin(), COLOUR_KEYS.end(), key) != COLOUR_KEYS.end()) {
      auto c = string_colour(*node);
      if (!c) return tl::make_unexpected(colour_error(key));
      out.colours[key] = *c;
    } else {
      return tl::make_unexpected(fmt::format("unknown key {}", key));
    }
  }
  return out;
}

// On failure only the error is set; the variables, dark flag and notes keep the values the entry
// came with.
void complete_entry(ThemeEntry& entry, const GivenColours& colours, std::optional<bool> dark,
                    bool adjust) {
  auto palette = complete_palette(colours, dark, adjust);
  if (!palette) {
    entry.error = palette.error();
    return;
  }
  entry.vars = std::move(palette->vars);
  entry.dark = palette->dark;
  entry.notes = std::move(palette->notes);
}

std::optional<ThemeEntry> load_theme_file(const std::filesystem::path& path) {
  // The extension includes its dot and is compared with case, so "x.Conf" is not a theme file.
  const auto ext = path.extension().string();
  const bool is_toml = ext == ".toml";
  if (!is_toml && ext != ".conf") return std::nullopt;
  if (path.stem().empty()) return std::nullopt;

  ThemeEntry e;
  // The id keeps the stem's dashes and underscores, while the default name shows them as spaces:
  // "Dark_Mode-2" gives the id "user:Dark_Mode-2" and the name "Dark Mode 2".
  const std::string stem = text::to_valid_utf8(path.stem().string());
  e.id = "user:" + stem;
  e.name = stem;
  std::replace(e.name.begin(), e.name.end(), '-', ' ');
  std::replace(e.name.begin(), e.name.end(), '_', ' ');
  e.file = display_path(path);

  auto text = read_whole_file(path);
  if (!text) {
    e.error = fs_error("Reading", path, text.error());
    return e;
  }
  // Checked before either parser runs, so both formats give the same message for badly encoded
  // text.
  if (!text::is_valid_utf8(*text)) {
    e.error = fmt::format("Reading {}: the file is not valid UTF-8 text", display_path(path));
    return e;
  }

  std::string candidate;
  GivenColours colours;
  std::optional<bool> dark;
  if (is_toml) {
    auto t = parse_toml_theme(*text);
    if (!t) {
      // The parser's result holds no name on failure, so the row keeps the name made from the
      // stem.
      e.error = t.error();
      return e;
    }
    candidate = std::move(t->name);
    colours = std::move(t->colours);
    dark = t->dark;
  } else {
    auto t = parse_terminal_theme(*text);
    if (!t) {
      e.error = t.error();
      return e;
    }
    candidate = std::move(t->name);
    colours = std::move(t->colours);
  }

  // Set before the colours are completed, so a row that fails there still shows the file's own
  // name. A blank name leaves the default in place.
  if (auto n = text::trim_space(candidate); !n.empty()) e.name = std::string(n);

  // Colours from a .toml file are taken as written, while those from a .conf file may be changed:
  // text #777777 on white stays in the first and becomes #717171 in the second.
  complete_entry(e, colours, dark, /*adjust=*/!is_toml);
  return e;
}

std::string theme_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Works by code point, so a multi-byte letter stays whole and any other character gives one
  // dash. Runs are not merged: "a, b" becomes "a--b".
  for (char32_t cp : text::decode_utf8(text)) out += text::is_alphanumeric(cp) ? text::encode_utf8(cp) : "-";
  return out;
}

std::string theme_file_stem(std::string_view trimmed_name) {
  // Lower-casing comes first because it can produce characters that are not alphanumeric: "İ"
  // becomes "i" and a combining dot, and the dot then turns into a dash.
  const std::string slug = theme_slug(text::to_lower(trimmed_name));
  std::string out;
  std::size_t pos = 0;
  // Copies the pieces between dashes and joins them with single dashes, dropping empty pieces.
  // "--a--b--" gives "a-b". The end of the slug acts as a last dash, after which pos is size + 1
  // and the loop ends.
  while (pos <= slug.size()) {
    auto dash = slug.find('-', pos);
    if (dash == std::string::npos) dash = slug.size();
    if (dash > pos) {
      if (!out.empty()) out += '-';
      out.append(slug, pos, dash - pos);
    }
    pos = dash + 1;
  }
  return out.empty() ? "theme" : out;
}

namespace {

// A TOML basic string; control and separator characters escaped so the file stays readable.
std::string toml_quoted(std::string_view text) {
  std::string out = "\"";
  for (char32_t cp : text::decode_utf8(text)) {
    switch (cp) {
      // Here continue moves on to the next character of the loop, skipping the general case after
      // the switch.
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\r': out += "\\r"; continue;
      default: break;
    }
    if (text::is_control(cp) || cp == 0x2028 || cp == 0x2029) {
      out += fmt::format("\\u{:04X}", static_cast<std::uint32_t>(cp));
    } else {
      out += text::encode_utf8(cp);
    }
  }
  out += '"';
  return out;
}

}  // namespace

std::string theme_file_text(std::string_view trimmed_name, bool dark,
                            const std::vector<std::pair<std::string, std::string>>& vars) {
  std::string out =
      "# A Velmar Librarian theme. Change a colour and save: the app shows it at once.\n"
      "# Leave a colour out and it is mixed from text, accent and panel.\n";
  out += fmt::format("name = {}\n", toml_quoted(text::to_valid_utf8(trimmed_name)));
  out += fmt::format("dark = {}\n\n", dark ? "true" : "false");
  // The slot table sets the order of the lines, not vars. A variable with no slot is dropped, and
  // a slot without a readable colour gets no line.
  for (const auto& slot : THEME_VARS) {
    auto it = std::find_if(vars.begin(), vars.end(),
                           [&](const auto& v) { return v.first == slot.css_var; });
    if (it == vars.end()) continue;
    auto colour = parse_colour(it->second);
    if (!colour) continue;
    // Keys are padded to eleven characters to line up the equals signs, and colours are rewritten
    // in long form, so "#ABC" is saved as "#aabbcc".
    out += fmt::format("{:<11}= \"{}\"   # {}\n", slot.name, colour_hex(*colour), slot.description);
  }
  return out;
}

}  // namespace velmar::prefs
