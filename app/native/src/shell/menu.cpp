/*
 * Describes the menu bar as data and carries out what is chosen in it. The id of a chosen entry
 * comes to handle_menu_event, which deals with recent files, quitting, zoom and the user guide
 * here and passes other ids on as a "menu" event. The ids in menu_bar and in the handler therefore
 * have to agree. Recent files arrive as "recent:" and a position, which is looked up in the shared
 * settings, under their mutex, at the moment of the click.
 */
#include "menu.hpp"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>

#include "file_io.hpp"
#include "settings.hpp"
#include "settings_commands.hpp"

namespace velmar::shell {

namespace {

MenuEntrySpec item(std::string id, std::string label, std::string accelerator = {}) {
  return {MenuEntrySpec::Kind::Item, std::move(id), std::move(label), std::move(accelerator)};
}
MenuEntrySpec separator() { return {MenuEntrySpec::Kind::Separator, {}, {}, {}}; }
// Only marks the place: the bar is built once, while the list of recent files changes.
MenuEntrySpec recent_submenu() {
  return {MenuEntrySpec::Kind::RecentSubmenu, {}, "Open recent", {}};
}

// The colon keeps "recent_clear" from matching.
constexpr std::string_view RECENT_PREFIX = "recent:";

// The position of a "recent:<n>" id: decimal digits with an optional leading "+"; anything else,
// or a number too large, is none.
std::optional<std::size_t> recent_position(std::string_view digits) {
  // std::from_chars takes no leading plus. Only one is removed, so "+3" gives 3 and "++3" fails
  // the digit check.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::size_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Only digits are left by now, so this catches numbers too large for size_t.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

void open_recent(AppHandle& app, std::string_view digits) {
  auto position = recent_position(digits);
  if (!position) return;
  auto state = app.states().try_get<prefs::SettingsState>();
  if (!state) return;
  std::optional<std::string> path;
  {
    std::lock_guard lock(state->mutex);
    const auto& recent = state->settings.recent_files;
    // The list may be shorter than when the menu was filled; position 5 of three files does
    // nothing. The path is copied so that the event goes out after the mutex is released.
    if (*position < recent.size()) path = recent[*position];
  }
  if (path) (void)app.emit("open-recent", Json(*path));
}

void quit(AppHandle& app) {
  // The exit is requested only when the window could not be asked to close.
  if (!app.request_close(MAIN_WINDOW)) app.request_exit(0);
}

// Returns the text to show on failure and nothing on success.
std::optional<std::string> open_user_guide(AppHandle& app) {
  auto dir = app.resource_dir();
  if (!dir) return dir.error();
  const std::filesystem::path guide = *dir / "resources" / "user-guide.pdf";
  std::error_code ec;
  // The error_code form reports a failure instead of throwing, so it ends in the message below.
  const auto status = std::filesystem::status(guide, ec);
  if (ec || !std::filesystem::exists(status)) {
    return "The user guide is missing: " + display_path(guide);
  }
  if (auto opened = app.open_path(guide); !opened) {
    return "Could not open the user guide: " + opened.error();
  }
  return std::nullopt;
}

}  // namespace

// Built on the first call and kept, so the reference stays valid.
const std::vector<SubmenuSpec>& menu_bar() {
  // "…" is U+2026 and the minus of "Zoom out" U+2212; Qt 6.4 misreads "Ctrl+Comma", so ",".
  static const std::vector<SubmenuSpec> bar{
      {"File",
       {
           item("new_list", "New list", "Ctrl+N"),
           item("open", "Open .syx file\u2026", "Ctrl+O"),
           recent_submenu(),
           item("add_file", "Add .syx file to the list\u2026"),
           item("save", "Save list", "Ctrl+S"),
           item("save_as", "Save list as\u2026", "Ctrl+Shift+S"),
           separator(),
           item("backup", "Back up all User banks\u2026", "Ctrl+B"),
           item("restore_points", "Restore points\u2026"),
           item("bank_sheet", "Export bank sheet\u2026"),
           separator(),
           item("preferences", "Preferences\u2026", "Ctrl+,"),
           separator(),
           item("quit", "Quit", "Ctrl+Q"),
       }},
      {"View",
       {
           item("zoom_in", "Zoom in    (Ctrl +)"),
           item("zoom_out", "Zoom out    (Ctrl \u2212)"),
           item("zoom_reset", "Actual size    (Ctrl 0)"),
           separator(),
           item("appearance", "Appearance\u2026", "Ctrl+Shift+A"),
       }},
      {"Help",
       {
           item("help", "User guide (PDF)", "F1"),
           item("disclaimer", "Disclaimer"),
           item("licences", "Licences"),
           separator(),
           item("about", "About Velmar Librarian"),
       }},
  };
  return bar;
}

void handle_menu_event(AppHandle& app, std::string_view id) {
  if (id == "recent_clear") {
    prefs::clear_recent_files(app);
  } else if (id.starts_with(RECENT_PREFIX)) {
    open_recent(app, id.substr(RECENT_PREFIX.size()));
  } else if (id == "quit") {
    quit(app);
  } else if (id == "help") {
    if (auto message = open_user_guide(app)) (void)app.emit("app-error", Json(*message));
  } else if (id == "zoom_in") {
    prefs::zoom_in(app);
  } else if (id == "zoom_out") {
    prefs::zoom_out(app);
  } else if (id == "zoom_reset") {
    prefs::zoom_reset(app);
  } else {
    (void)app.emit("menu", Json(std::string(id)));
  }
}

}  // namespace velmar::shell
