/*
 * Gathers the themes on offer from the built-in schemes and the user's themes folder, and answers
 * the commands that list them. Built-in rows are parsed once from embedded text and then reused,
 * while user files are read again on each listing. load_user_themes also leaves a copy in
 * ThemeState, and theme_label later finds user theme names there without touching the disk.
 * ThemeState guards that list and the folder watcher with separate mutexes, so work on one does
 * not block the other.
 */
#include "themes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "tags.hpp"
#include "themes_embedded.hpp"

namespace velmar::prefs {

void ThemeState::store_user_themes(std::vector<ThemeEntry> themes) {
  std::lock_guard lock(themes_mutex_);
  user_themes_ = std::move(themes);
}

// Returns a copy, so the caller can go through it without the lock while another thread stores a
// new list.
std::vector<ThemeEntry> ThemeState::user_themes() const {
  std::lock_guard lock(themes_mutex_);
  return user_themes_;
}

std::optional<std::string> ThemeState::user_theme_name(std::string_view id) const {
  std::lock_guard lock(themes_mutex_);
  for (const auto& e : user_themes_) {
    // A row with an error is treated as if the id were unknown, as it has no usable colours.
    if (e.id == id && !e.error) return e.name;
  }
  return std::nullopt;
}

// Passing null removes the current watcher, after which has_watcher() is false.
void ThemeState::replace_watcher(std::unique_ptr<FolderWatch> watcher) {
  {
    std::lock_guard lock(watcher_mutex_);
    std::swap(watcher_, watcher);
  }
  // `watcher` now holds the older one; it stops here, outside the lock.
}

bool ThemeState::has_watcher() const {
  std::lock_guard lock(watcher_mutex_);
  return watcher_ != nullptr;
}

namespace {

struct NamedRow {
  std::string_view table_id;
  std::string_view display_name;
};

// Each first text must equal an embedded scheme's id exactly, including case. The display name is
// written out because it cannot always be derived from the id: "kanagawa_light" is shown as
// "Kanagawa Lotus". The order here is the order of the built-in rows.
constexpr NamedRow TERMINAL_THEMES[] = {
    {"adwaita_light", "Adwaita Light"},
    {"Alabaster", "Alabaster"},
    {"Carbonfox", "Carbonfox"},
    {"Catppuccin-Frappe", "Catppuccin Frappé"},
    {"Catppuccin-Macchiato", "Catppuccin Macchiato"},
    {"Cobalt2", "Cobalt2"},
    {"Dawnfox", "Dawnfox"},
    {"Dayfox", "Dayfox"},
    {"Doom_One", "Doom One"},
    {"everforest_light_medium", "Everforest Light"},
    {"flexoki_dark", "Flexoki Dark"},
    {"flexoki_light", "Flexoki Light"},
    {"GitHub_Dark", "GitHub Dark"},
    {"GitHub_Dark_Dimmed", "GitHub Dark Dimmed"},
    {"GitHub_Light", "GitHub Light"},
    {"gruvbox-dark-hard", "Gruvbox Dark Hard"},
    {"gruvbox-light", "Gruvbox Light"},
    {"GruvboxMaterialDarkMedium", "Gruvbox Material Dark"},
    {"GruvboxMaterialLightMedium", "Gruvbox Material Light"},
    {"kanagawa_dragon", "Kanagawa Dragon"},
    {"kanagawa_light", "Kanagawa Lotus"},
    {"night_owl", "Night Owl"},
    {"Nightfox", "Nightfox"},
    {"OneHalfLight", "One Half Light"},
    {"PaperColor_light", "PaperColor Light"},
    {"Solarized_Light", "Solarized Light"},
    {"tokyo_night_day", "Tokyo Night Day"},
    {"tokyo_night_moon", "Tokyo Night Moon"},
    {"tokyo_night_storm", "Tokyo Night Storm"},
    {"VSCode_Dark", "VS Code Dark"},
};

}  // namespace

const std::vector<TerminalThemeRow>& terminal_theme_table() {
  // Built on the first call; C++ guarantees that this happens once even if several threads arrive
  // together. The returned reference stays valid until the program ends.
  static const std::vector<TerminalThemeRow> table = [] {
    std::vector<TerminalThemeRow> rows;
    for (const auto& r : TERMINAL_THEMES) {
      // Empty text has no background line, so parse_terminal_theme rejects it and
      // terminal_theme_entry turns that into the error.
      std::string_view text;  // a missing file shows up as an entry with an error
      for (const auto& s : embedded_schemes()) {
        if (s.id == r.table_id) text = s.text;
      }
      rows.push_back({r.table_id, r.display_name, text});
    }
    return rows;
  }();
  return table;
}

// Credit, id and name are filled in before parsing, so a row with an error can still be
// identified. An author A and a license MIT give the credit "By A · MIT licence"; with only one of
// them there is no separator, and with neither the credit stays unset.
ThemeEntry terminal_theme_entry(const TerminalThemeRow& row) {
  ThemeEntry e;
  std::vector<std::string> parts;
  if (auto author = terminal_theme_header(row.text, "author")) parts.push_back("By " + *author);
  if (auto licence = terminal_theme_header(row.text, "license")) parts.push_back(*licence + " licence");
  if (!parts.empty()) e.credit = fmt::format("{}", fmt::join(parts, " \u00b7 "));
  e.id = fmt::format("kitty:{}", row.table_id);
  e.name = std::string(row.display_name);
  auto parsed = parse_terminal_theme(row.text);
  if (!parsed) {
    e.error = parsed.error();
    return e;
  }
  // The terminal format states no dark flag, so none is passed and the result comes from
  // complete_palette.
  complete_entry(e, parsed->colours, std::nullopt, /*adjust=*/true);
  return e;
}

const std::vector<ThemeEntry>& builtin_terminal_themes() {
  static const std::vector<ThemeEntry> entries = [] {
    std::vector<ThemeEntry> out;
    for (const auto& row : terminal_theme_table()) out.push_back(terminal_theme_entry(row));
    return out;
  }();
  return entries;
}

Json appearance_options() {
  Json themes = Json::array();
  for (const auto& t : BUILTIN_THEMES) themes.push_back(Json{{"id", t.id}, {"name", t.name}});
  Json fonts = Json::array();
  for (const auto& f : FONT_CHOICES) fonts.push_back(Json{{"id", font_text(f.id)}, {"name", f.name}});
  Json j = Json::object();
  j["themes"] = std::move(themes);
  j["fonts"] = std::move(fonts);
  return j;
}

// Only builds the path; the folder may not exist yet.
std::optional<std::filesystem::path> themes_dir(const AppHandle& app) {
  auto config = app.app_config_dir();
  if (!config) return std::nullopt;
  return *config / "themes";
}

void sort_by_name(std::vector<ThemeEntry>& themes) {
  std::stable_sort(themes.begin(), themes.end(), [](const ThemeEntry& a, const ThemeEntry& b) {
    return cmp_ignore_case(a.name, b.name);
  });
}

// A folder that is missing or cannot be opened gives an empty list, not an error. That empty list
// is stored as well, so names from an earlier load do not linger.
std::vector<ThemeEntry> load_user_themes(AppHandle& app) {
  std::vector<ThemeEntry> list;
  if (auto dir = themes_dir(app)) {
    std::error_code ec;
    std::filesystem::directory_iterator it(*dir, ec);
    if (!ec) {
      for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (auto entry = load_theme_file(it->path())) list.push_back(std::move(*entry));
      }
    }
  }
  // directory_iterator gives files in no specified order, so the list is sorted before it is
  // stored and returned.
  sort_by_name(list);
  // The state receives a copy, since the same list is also returned.
  if (auto state = app.states().try_get<ThemeState>()) state->store_user_themes(list);
  return list;
}

// Looks through the fixed themes, then the built-in schemes, then the user themes from the last
// load. A file added since that load is not found until the folder is read again.
std::optional<std::string> theme_label(AppHandle& app, std::string_view id) {
  for (const auto& t : BUILTIN_THEMES) {
    if (t.id == id) return std::string(t.name);
  }
  for (const auto& e : builtin_terminal_themes()) {
    if (e.id == id && !e.error) return e.name;
  }
  if (auto state = app.states().try_get<ThemeState>()) return state->user_theme_name(id);
  return std::nullopt;
}

std::vector<ThemeEntry> file_themes(AppHandle& app) {
  auto users = load_user_themes(app);
  // Copied because the built-in list is shared and constant; the user rows are a local list and
  // can be moved. Built-in rows come first, and the two groups are not sorted together.
  std::vector<ThemeEntry> out = builtin_terminal_themes();
  out.insert(out.end(), std::make_move_iterator(users.begin()), std::make_move_iterator(users.end()));
  return out;
}

// Listing has a side effect: it reads the folder again and refreshes the user themes held in
// ThemeState. Bad files appear as rows with an error, so the command itself still succeeds.
tl::expected<Json, std::string> file_themes_command(AppHandle& app, const Json& /*args*/) {
  Json out = Json::array();
  for (const auto& e : file_themes(app)) out.push_back(to_json(e));
  return out;
}

tl::expected<Json, std::string> appearance_options_command(AppHandle& /*app*/, const Json& /*args*/) {
  return appearance_options();
}

}  // namespace velmar::prefs
