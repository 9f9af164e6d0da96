/*
 * Saves themes into the user's themes folder, opens that folder and keeps the cached theme list in
 * step with it. Saving and opening create the folder first and hand failures back as sentences,
 * while starting the watcher gives up without a word. A save and a folder change both go through
 * load_user_themes, so ThemeState holds the new list before the caller or the UI hears of it. The
 * command functions unpack JSON arguments and pack the answers.
 */
#include "themes_folder.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "file_io.hpp"
#include "velmar/core/text.hpp"

namespace velmar::prefs {

namespace {

bool taken(const std::filesystem::path& p) {
  std::error_code ec;
  // lstat: a dangling link counts as taken.
  return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// create_directories reports no error for a folder that is already there, so callers may run this
// each time.
tl::expected<std::filesystem::path, std::string> create_themes_dir(AppHandle& app) {
  auto dir = themes_dir(app);
  if (!dir) return tl::make_unexpected("The app has no config folder.");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return tl::make_unexpected(fs_error("Creating", *dir, ec));
  return *dir;
}

}  // namespace

tl::expected<SavedTheme, std::string> save_theme(AppHandle& app, std::string_view name, bool dark,
                                                 const args::TextMap& vars) {
  const std::string trimmed(text::trim_space(name));
  if (trimmed.empty()) return tl::make_unexpected("Give the theme a name.");
  auto dir = create_themes_dir(app);
  if (!dir) return tl::make_unexpected(dir.error());

  const std::string stem = theme_file_stem(trimmed);
  const std::string text = theme_file_text(trimmed, dark, vars);
  std::filesystem::path path = *dir / path_from_utf8(stem + ".toml");
  // Tries the plain name, then -2, -3 and so on. With my-theme.toml and my-theme-2.toml present,
  // the pass with n = 3 sets my-theme-3.toml and the next pass writes it.
  for (unsigned n = 2;; ++n) {
    if (!taken(path)) {
      // Created exclusively: a file or link that appeared since the check is never replaced.
      auto written = write_file_atomic(path, text, AtomicWrite{.replace = false, .temp_name = {}});
      if (written) break;
      // Only a name clash is worth another name; any other error ends the save.
      if (written.error() != std::errc::file_exists) {
        return tl::make_unexpected(fs_error("Writing", path, written.error()));
      }
    }
    path = *dir / path_from_utf8(fmt::format("{}-{}.toml", stem, n));
  }

  // Rescanned here so that the returned id resolves at once, without waiting for the watcher.
  load_user_themes(app);
  return SavedTheme{"user:" + text::to_valid_utf8(path.stem().string()), display_path(path)};
}

tl::expected<void, std::string> open_themes_folder(AppHandle& app) {
  auto dir = create_themes_dir(app);
  if (!dir) return tl::make_unexpected(dir.error());
  if (auto opened = app.open_path(*dir); !opened) {
    return tl::make_unexpected(
        fmt::format("Could not open {}: {}", display_path(*dir), opened.error()));
  }
  return {};
}

void on_themes_folder_event(AppHandle& app, const WatchEvent& event) {
  // The rescan reads the folder itself, so answering reads would set off one rescan after another.
  if (event.kind == WatchEvent::Kind::Error || event.kind == WatchEvent::Kind::Access) return;
  // The cache is renewed before the event goes out, so a listener that asks back gets the new
  // list.
  load_user_themes(app);
  (void)app.emit("themes-changed", nullptr);
}

void watch_themes_folder(const AppHandlePtr& app) {
  // Scanned before anything can fail, so the user themes are known even when no watcher starts.
  load_user_themes(*app);
  auto dir = themes_dir(*app);
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return;
  // Weakly held: the application owns the watcher through ThemeState, and a strong handle here
  // would keep both alive for ever.
  std::weak_ptr<AppHandle> weak = app;
  auto watcher = app->watch_folder(*dir, [weak](const WatchEvent& event) {
    if (auto strong = weak.lock()) on_themes_folder_event(*strong, event);
  });
  if (!watcher) return;
  // Without a ThemeState nobody takes the watcher, and it ends with this function.
  if (auto state = app->states().try_get<ThemeState>()) state->replace_watcher(std::move(*watcher));
}

tl::expected<Json, std::string> save_theme_command(AppHandle& app, const Json& args) {
  args::ArgReader reader("save_theme", args);
  auto name = reader.get<std::string>("name");
  if (!name) return tl::make_unexpected(name.error());
  auto dark = reader.get<bool>("dark");
  if (!dark) return tl::make_unexpected(dark.error());
  auto vars = reader.get<args::TextMap>("vars");
  if (!vars) return tl::make_unexpected(vars.error());
  auto saved = save_theme(app, *name, *dark, *vars);
  if (!saved) return tl::make_unexpected(saved.error());
  return Json::array({saved->id, saved->path});
}

tl::expected<Json, std::string> open_themes_folder_command(AppHandle& app, const Json& /*args*/) {
  auto opened = open_themes_folder(app);
  if (!opened) return tl::make_unexpected(opened.error());
  return nullptr;
}

}  // namespace velmar::prefs
