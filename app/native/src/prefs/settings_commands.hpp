#pragma once
// The settings commands, the menu actions that change settings, and apply_settings.
//
// Every change locks SettingsState, changes the record, copies it, unlocks and hands the copy to
// apply_settings. None of them fails once its arguments are read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "settings.hpp"

namespace velmar::prefs {

inline constexpr std::array<double, 9> ZOOM_STEPS = {0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5};
inline constexpr double ZOOM_TOLERANCE = 0.001;
inline constexpr std::size_t MAX_RECENT_FILES = 8;
inline constexpr double SPLIT_MIN = 0.25;
inline constexpr double SPLIT_MAX = 0.75;
inline constexpr std::uint8_t AUDITION_NOTE_MAX = 127;
inline constexpr std::uint8_t AUDITION_CHANNEL_MAX = 16;
inline constexpr std::uint16_t AUDITION_LENGTH_MIN = 100;
inline constexpr std::uint16_t AUDITION_LENGTH_MAX = 10000;
inline constexpr std::uint32_t DISCLAIMER_ACCEPTED_LEVEL = 4;

inline constexpr std::string_view SETTINGS_EVENT = "settings";

// The zoom after one step: 0 resets to 1.0, a positive direction goes to the next step up, a
// negative one to the next step down; with no such step the zoom stays.
double step_zoom(double zoom, std::int32_t direction);

// The "Open recent" label of a path: "name    (parent)", or the name alone without a parent.
std::string recent_label(std::string_view path);

// Makes a record take effect, in this order: the zoom of window "main", the "Open recent"
// submenu, settings.json, the `settings` event. A failing step is dropped; the next still runs.
void apply_settings(AppHandle& app, const Settings& settings);

// Command bodies.
Settings get_settings(const SettingsState& state);
void zoom(AppHandle& app, SettingsState& state, std::int32_t direction);
void set_appearance(AppHandle& app, SettingsState& state, std::optional<std::string> theme,
                    std::optional<Font> font);
void set_theme_favourite(AppHandle& app, SettingsState& state, const std::string& id,
                         bool favourite);
void set_audition(AppHandle& app, SettingsState& state, Audition audition);
void set_split(AppHandle& app, SettingsState& state, double split);
void set_rearrange(AppHandle& app, SettingsState& state, Rearrange rearrange);
void recent_file(AppHandle& app, SettingsState& state, const std::string& path, bool remove);
void accept_disclaimer(AppHandle& app, SettingsState& state);
bool disclaimer_accepted(const SettingsState& state);

// Menu actions; each does nothing when SettingsState is not registered.
void clear_recent_files(AppHandle& app);
void zoom_in(AppHandle& app);
void zoom_out(AppHandle& app);
void zoom_reset(AppHandle& app);

// The commands as the dispatcher calls them: arguments read from the call's JSON object
// (a missing or ill-typed one fails before the body runs), SettingsState looked up through the
// handle, the result as JSON (null for a command without one).
using CommandResult = tl::expected<Json, std::string>;
CommandResult get_settings_command(AppHandle& app, const Json& args);
CommandResult zoom_command(AppHandle& app, const Json& args);
CommandResult set_appearance_command(AppHandle& app, const Json& args);
CommandResult set_theme_favourite_command(AppHandle& app, const Json& args);
CommandResult set_audition_command(AppHandle& app, const Json& args);
CommandResult set_split_command(AppHandle& app, const Json& args);
CommandResult set_rearrange_command(AppHandle& app, const Json& args);
CommandResult recent_file_command(AppHandle& app, const Json& args);
CommandResult accept_disclaimer_command(AppHandle& app, const Json& args);
CommandResult disclaimer_accepted_command(AppHandle& app, const Json& args);

// The text a command answers when its state is not registered.
std::string state_error(std::string_view command, std::string_view state);

}  // namespace velmar::prefs
