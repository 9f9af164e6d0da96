/*
 * Carries out the commands and menu actions that read or change the preferences. A command reads
 * its arguments, finds the shared SettingsState and calls the matching setter, which brings values
 * into range and edits the record under the lock. The resulting copy then goes to apply_settings,
 * outside the lock, which updates the window zoom and the recent-files menu, writes settings.json
 * and emits the settings event. Menu actions join the same path without arguments, and do nothing
 * when the state is not registered.
 */
#include "settings_commands.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <fmt/format.h>

#include "args.hpp"
#include "file_io.hpp"
#include "themes.hpp"

namespace velmar::prefs {

namespace {

// Rebuilds "Open recent"; the first failing menu operation ends the rebuild where it got.
void rebuild_recent_menu(Submenu& menu, const std::vector<std::string>& recent) {
  // Empties the menu from the front. An error gives up; a plain false means there was nothing left
  // to remove.
  for (;;) {
    auto removed = menu.remove_at(0);
    if (!removed) return;
    if (!*removed) break;
  }
  // False when either creating or appending the item failed, which stops the callers below.
  auto add = [&](tl::expected<MenuItem, std::string> item) {
    if (!item) return false;
    return menu.append(*item).has_value();
  };
  if (recent.empty()) {
    add(menu.create_item("recent_none", "No recent files", false));
    return;
  }
  for (std::size_t i = 0; i < recent.size(); ++i) {
    // The id holds the position in the list, not the path, so "recent:0" is the newest file and
    // ids shift whenever the list changes.
    if (!add(menu.create_item(fmt::format("recent:{}", i), recent_label(recent[i]), true))) return;
  }
  if (!add(menu.create_separator())) return;
  add(menu.create_item("recent_clear", "Clear list", true));
}

// Best effort: without a configuration folder nothing is written, and a failed write is not
// reported. The change still holds in memory.
void write_settings_file(const AppHandle& app, const Settings& settings) {
  auto path = settings_path(app);
  if (!path) return;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);  // a failure shows in the write
  AtomicWrite how;
  how.temp_name = "settings.json.tmp";
  (void)write_file_atomic(*path, serialize_settings_pretty(settings), how);
}

// Runs one change under the lock, then applies the copy outside it.
template <class F>
void change(AppHandle& app, SettingsState& state, F&& f) {
  // `f` runs with the mutex held, and that mutex is not recursive: calling snapshot or another
  // setter from inside `f` would deadlock. The lock is released once update returns, so slow work
  // on the menu and the file does not block readers.
  Settings copy = state.update(std::forward<F>(f));
  apply_settings(app, copy);
}

// A menu action has no reply to carry an error, so a missing state is ignored.
void menu_zoom(AppHandle& app, std::int32_t direction) {
  if (auto state = app.states().try_get<SettingsState>()) zoom(app, *state, direction);
}

// Turns a missing state into an error reply. The body runs at most once and before this returns,
// so it may capture the caller's locals by reference and move from them.
template <class Body>
CommandResult with_state(AppHandle& app, std::string_view command, Body&& body) {
  auto state = app.states().try_get<SettingsState>();
  if (!state) return tl::make_unexpected(state_error(command, "SettingsState"));
  return std::forward<Body>(body)(*state);
}

}  // namespace

// Only the sign of `direction` counts: 5 moves one step, just as 1 does, and 0 resets to 1.0. Both
// searches take the first match, so ZOOM_STEPS must be in ascending order.
double step_zoom(double zoom, std::int32_t direction) {
  if (direction == 0) return 1.0;
  if (direction > 0) {
    // The tolerance treats a zoom a hair below a step as being on it. Otherwise zooming in would
    // land on that same step and seem to do nothing.
    const double t = zoom + ZOOM_TOLERANCE;
    for (double step : ZOOM_STEPS) {
      if (step > t) return step;
    }
    // No step is larger, so the zoom stays, even when a value from the file lies above the last
    // step.
    return zoom;
  }
  const double t = zoom - ZOOM_TOLERANCE;
  for (auto it = ZOOM_STEPS.rbegin(); it != ZOOM_STEPS.rend(); ++it) {
    if (*it < t) return *it;
  }
  return zoom;
}

// "/a/b.syx" becomes the name b.syx followed by its folder /a in brackets; a bare "b.syx" has no
// parent and gives the name alone.
std::string recent_label(std::string_view path) {
  std::filesystem::path p = path_from_utf8(path);
  // "/a/b.syx/" still names b.syx; a bare root has neither a name nor a parent.
  if (p.filename().empty() && p.has_relative_path()) p = p.parent_path();
  std::string name = display_path(p.filename());
  // The parent of "/" is "/" itself, so without this test a bare root would be labelled with an
  // empty name and itself as the folder.
  const std::filesystem::path parent =
      p.has_relative_path() ? p.parent_path() : std::filesystem::path();
  if (!parent.empty()) return fmt::format("{}    ({})", name, display_path(parent));
  return name;
}

// Works on a copy and takes no settings lock. Each step ignores its own failure, so a missing
// window or menu does not keep the file from being written or the event from being sent.
void apply_settings(AppHandle& app, const Settings& settings) {
  (void)app.set_window_zoom(MAIN_WINDOW, settings.zoom);  // no window yet: skipped
  if (auto recent = app.states().try_get<RecentMenu>(); recent && recent->submenu) {
    rebuild_recent_menu(*recent->submenu, settings.recent_files);
  }
  write_settings_file(app, settings);
  (void)app.emit(SETTINGS_EVENT, settings_to_json(settings));
}

Settings get_settings(const SettingsState& state) { return state.snapshot(); }

void zoom(AppHandle& app, SettingsState& state, std::int32_t direction) {
  // The step is worked out from the stored zoom under the lock, so two quick calls move two steps
  // instead of both starting from the same value.
  change(app, state, [&](Settings& s) { s.zoom = step_zoom(s.zoom, direction); });
}

// An unknown theme id is dropped without an error, and a font given with it still takes effect.
// With neither left, the settings are still applied and written.
void set_appearance(AppHandle& app, SettingsState& state, std::optional<std::string> theme,
                    std::optional<Font> font) {
  // Resolved before the settings lock is taken: the themes side has a lock of its own.
  if (theme && !theme_label(app, *theme)) theme.reset();
  change(app, state, [&](Settings& s) {
    if (theme) s.theme = *theme;
    if (font) s.font = *font;
  });
}

void set_theme_favourite(AppHandle& app, SettingsState& state, const std::string& id,
                         bool favourite) {
  change(app, state, [&](Settings& s) {
    // Erasing first keeps the id from appearing twice and moves a theme marked again to the end:
    // marking a in [a, b] gives [b, a].
    std::erase(s.theme_favourites, id);
    if (favourite) s.theme_favourites.push_back(id);
  });
}

// Replaces the whole audition record. Note and channel are unsigned, so an upper limit is enough,
// and channel 0 keeps its special meaning.
void set_audition(AppHandle& app, SettingsState& state, Audition audition) {
  audition.note = std::min(audition.note, AUDITION_NOTE_MAX);
  audition.channel = std::min(audition.channel, AUDITION_CHANNEL_MAX);
  audition.length_ms = std::clamp(audition.length_ms, AUDITION_LENGTH_MIN, AUDITION_LENGTH_MAX);
  change(app, state, [&](Settings& s) { s.audition = audition; });
}

void set_split(AppHandle& app, SettingsState& state, double split) {
  // clamp would pass NaN through, and the JSON writer turns it into null, which the next load
  // could not read as a number. Infinities are ignored too instead of being clamped.
  if (!std::isfinite(split)) return;
  const double value = std::clamp(split, SPLIT_MIN, SPLIT_MAX);
  change(app, state, [&](Settings& s) { s.split = value; });
}

void set_rearrange(AppHandle& app, SettingsState& state, Rearrange rearrange) {
  change(app, state, [&](Settings& s) { s.rearrange = rearrange; });
}

// Paths are compared as exact text. Opening b in [a, b, c] gives [b, a, c]; removing it gives [a,
// c]. The resize drops from the end, where the oldest entries are.
void recent_file(AppHandle& app, SettingsState& state, const std::string& path, bool remove) {
  change(app, state, [&](Settings& s) {
    std::erase(s.recent_files, path);
    if (!remove) {
      s.recent_files.insert(s.recent_files.begin(), path);
      if (s.recent_files.size() > MAX_RECENT_FILES) s.recent_files.resize(MAX_RECENT_FILES);
    }
  });
}

void accept_disclaimer(AppHandle& app, SettingsState& state) {
  // Stores the level and not a plain yes, so raising the constant makes disclaimer_accepted false
  // again for records with a lower number.
  change(app, state, [](Settings& s) { s.disclaimer_accepted = DISCLAIMER_ACCEPTED_LEVEL; });
}

bool disclaimer_accepted(const SettingsState& state) {
  // Locks directly, since a snapshot would copy the whole record for one number.
  std::lock_guard lock(state.mutex);
  return state.settings.disclaimer_accepted >= DISCLAIMER_ACCEPTED_LEVEL;
}

void clear_recent_files(AppHandle& app) {
  auto state = app.states().try_get<SettingsState>();
  if (!state) return;
  // The empty list makes apply_settings rebuild the menu with its "No recent files" entry.
  change(app, *state, [](Settings& s) { s.recent_files.clear(); });
}

void zoom_in(AppHandle& app) { menu_zoom(app, 1); }
void zoom_out(AppHandle& app) { menu_zoom(app, -1); }
void zoom_reset(AppHandle& app) { menu_zoom(app, 0); }

std::string state_error(std::string_view command, std::string_view state) {
  return fmt::format("state not managed for command `{}`: {} is not registered", command, state);
}

CommandResult get_settings_command(AppHandle& app, const Json&) {
  // The JSON is built from a snapshot, after the lock has been released.
  return with_state(app, "get_settings",
                    [](SettingsState& st) -> CommandResult { return settings_to_json(get_settings(st)); });
}

CommandResult zoom_command(AppHandle& app, const Json& json) {
  // Arguments are read before the state is looked up, here and in the commands below, so a bad
  // argument is reported first.
  args::ArgReader a("zoom", json);
  auto direction = a.get<std::int32_t>("direction");
  if (!direction) return tl::make_unexpected(direction.error());
  return with_state(app, "zoom", [&](SettingsState& st) -> CommandResult {
    zoom(app, st, *direction);
    return Json(nullptr);
  });
}

CommandResult set_appearance_command(AppHandle& app, const Json& json) {
  args::ArgReader a("set_appearance", json);
  auto theme = a.get<std::optional<std::string>>("theme");
  if (!theme) return tl::make_unexpected(theme.error());
  auto font = font_arg(a);
  if (!font) return tl::make_unexpected(font.error());
  return with_state(app, "set_appearance", [&](SettingsState& st) -> CommandResult {
    // Both are optionals inside a successful read: an empty one leaves its setting alone.
    set_appearance(app, st, std::move(*theme), *font);
    return Json(nullptr);
  });
}

CommandResult set_theme_favourite_command(AppHandle& app, const Json& json) {
  args::ArgReader a("set_theme_favourite", json);
  auto id = a.get<std::string>("id");
  if (!id) return tl::make_unexpected(id.error());
  auto favourite = a.get<bool>("favourite");
  if (!favourite) return tl::make_unexpected(favourite.error());
  return with_state(app, "set_theme_favourite", [&](SettingsState& st) -> CommandResult {
    set_theme_favourite(app, st, *id, *favourite);
    return Json(nullptr);
  });
}

CommandResult set_audition_command(AppHandle& app, const Json& json) {
  args::ArgReader a("set_audition", json);
  auto audition = audition_arg(a);
  if (!audition) return tl::make_unexpected(audition.error());
  return with_state(app, "set_audition", [&](SettingsState& st) -> CommandResult {
    // Keys missing from the argument were filled with defaults by the reader, not with the current
    // settings, so {"note":64} also resets length and channel.
    set_audition(app, st, *audition);
    return Json(nullptr);
  });
}

CommandResult set_split_command(AppHandle& app, const Json& json) {
  args::ArgReader a("set_split", json);
  auto split = a.get<double>("split");
  if (!split) return tl::make_unexpected(split.error());
  return with_state(app, "set_split", [&](SettingsState& st) -> CommandResult {
    // The reply is null whether the value was taken, clamped or ignored; the value in force
    // travels in the settings event.
    set_split(app, st, *split);
    return Json(nullptr);
  });
}

CommandResult set_rearrange_command(AppHandle& app, const Json& json) {
  args::ArgReader a("set_rearrange", json);
  auto rearrange = rearrange_arg(a);
  if (!rearrange) return tl::make_unexpected(rearrange.error());
  return with_state(app, "set_rearrange", [&](SettingsState& st) -> CommandResult {
    set_rearrange(app, st, *rearrange);
    return Json(nullptr);
  });
}

CommandResult recent_file_command(AppHandle& app, const Json& json) {
  // Both arguments are required, so a call that adds a file must still pass `remove` as false.
  args::ArgReader a("recent_file", json);
  auto path = a.get<std::string>("path");
  if (!path) return tl::make_unexpected(path.error());
  auto remove = a.get<bool>("remove");
  if (!remove) return tl::make_unexpected(remove.error());
  return with_state(app, "recent_file", [&](SettingsState& st) -> CommandResult {
    recent_file(app, st, *path, *remove);
    return Json(nullptr);
  });
}

CommandResult accept_disclaimer_command(AppHandle& app, const Json&) {
  return with_state(app, "accept_disclaimer", [&](SettingsState& st) -> CommandResult {
    accept_disclaimer(app, st);
    return Json(nullptr);
  });
}

// Only reads: nothing is written and no event is sent.
CommandResult disclaimer_accepted_command(AppHandle& app, const Json&) {
  return with_state(app, "disclaimer_accepted", [](SettingsState& st) -> CommandResult {
    return Json(disclaimer_accepted(st));
  });
}

}  // namespace velmar::prefs
