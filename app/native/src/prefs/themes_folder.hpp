#pragma once
// The themes folder: saving a theme into it, opening it in the file manager, watching it.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "args.hpp"
#include "themes.hpp"

namespace velmar::prefs {

struct SavedTheme {
  std::string id;    // "user:<file stem>"
  std::string path;  // the written file as text
};
tl::expected<SavedTheme, std::string> save_theme(AppHandle& app, std::string_view name, bool dark,
                                                 const args::TextMap& vars);

tl::expected<void, std::string> open_themes_folder(AppHandle& app);

// Scans the user themes, then watches the folder for as long as the watcher stays in ThemeState;
// every failure ends it silently. The watcher holds the application weakly.
void watch_themes_folder(const AppHandlePtr& app);

// The watcher's handler: rescans and emits `themes-changed` for everything but errors and reads.
void on_themes_folder_event(AppHandle& app, const WatchEvent& event);

// The commands as the dispatcher calls them: JSON arguments in, JSON answer or error text out.
tl::expected<Json, std::string> save_theme_command(AppHandle& app, const Json& args);
tl::expected<Json, std::string> open_themes_folder_command(AppHandle& app, const Json& args);

}  // namespace velmar::prefs
