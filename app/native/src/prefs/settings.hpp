#pragma once
// The user's preferences: one Settings record, its defaults, its JSON forms and settings.json.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "args.hpp"

namespace velmar::prefs {

enum class Font { Fira, JetbrainsMono, Hack, System };
enum class Rearrange { Swap, Move };

std::string_view font_text(Font f);
std::optional<Font> font_from_text(std::string_view text);  // exact: "Hack" is not a font
std::string_view rearrange_text(Rearrange r);
std::optional<Rearrange> rearrange_from_text(std::string_view text);

struct Audition {
  bool play_note = true;         // false: only send the program
  std::uint8_t note = 60;        // MIDI note number
  std::uint16_t length_ms = 1000;
  std::uint8_t channel = 0;      // 1-16; 0 asks the instrument for its own channel
  bool on_move = false;          // the UI auditions when the keyboard moves the selection

  bool operator==(const Audition&) const = default;
};

struct Settings {
  double zoom = 1.0;
  Font font = Font::Fira;
  std::string theme = "system";
  std::vector<std::string> theme_favourites;  // in the order they were marked
  Audition audition;
  std::uint32_t disclaimer_accepted = 0;
  double split = 0.5;
  std::vector<std::string> recent_files;  // newest first
  Rearrange rearrange = Rearrange::Swap;

  bool operator==(const Settings&) const = default;
};

// The shared state: one lock over the record. Readers copy under the lock and work on the copy.
struct SettingsState {
  mutable std::mutex mutex;
  Settings settings;

  Settings snapshot() const {
    std::lock_guard lock(mutex);
    return settings;
  }
  // Runs `change` on the record under the lock and returns a copy of the result.
  template <class F>
  Settings update(F&& change) {
    std::lock_guard lock(mutex);
    std::forward<F>(change)(settings);
    return settings;
  }
};

// The record as JSON, keys in write order.
Json settings_to_json(const Settings& s);
// Compact form: the reply of get_settings and the payload of the `settings` event.
std::string serialize_settings(const Settings& s);
// Pretty form of settings.json: two-space indent, no line break after the closing brace.
std::string serialize_settings_pretty(const Settings& s);

// Reads settings.json's text strictly: one object, nothing before or after it but white space,
// no duplicate keys, every value of its field's type; missing keys take their defaults, unknown
// keys are skipped. Values are taken as they are, not clamped.
tl::expected<Settings, std::string> parse_settings(std::string_view text);

// "settings.json" in the application configuration folder; none when that folder is unknown.
std::optional<std::filesystem::path> settings_path(const AppHandle& app);

// The record in settings.json, or the defaults. A file that exists but does not read is first
// moved aside (see move_aside_damaged) so that writing the defaults over it loses nothing.
Settings load_settings(const AppHandle& app);

// Parses text that must hold one JSON object and nothing but white space around it (a byte-order
// mark is refused). A key given twice fails the parse in every object whose key path (the keys
// leading to it from the top; empty for the top object) `checked` accepts.
tl::expected<Json, std::string> parse_json_strict(
    std::string_view text, const std::function<bool(const std::vector<std::string>&)>& checked);

// Renames a damaged preferences file to "<name>.bad-<YYYYMMDD-HHMMSS>" (local time) beside it,
// adding "-2", "-3", ... when that name is taken. Returns the new path.
tl::expected<std::filesystem::path, std::error_code> move_aside_damaged(
    const std::filesystem::path& file);
// "<name>.bad-<YYYYMMDD-HHMMSS>" for a file name and a time.
std::string damaged_file_name(const std::filesystem::path& file, std::string_view stamp);
// Moves a file that exists but did not read out of the way (behind a link, the file the link
// names, beside it); a missing file or a folder is left.
void protect_damaged_file(const std::filesystem::path& file);

}  // namespace velmar::prefs

namespace velmar::args {

// The "audition" argument: an object of any of the five keys, each missing key at its default.
template <>
struct Reader<prefs::Audition> {
  static Read<prefs::Audition> read(const Json& v);
};
template <>
struct Reader<prefs::Font> {
  static Read<prefs::Font> read(const Json& v);
};
template <>
struct Reader<prefs::Rearrange> {
  static Read<prefs::Rearrange> read(const Json& v);
};

}  // namespace velmar::args

namespace velmar::prefs {

// The argument readers of set_audition, set_rearrange and set_appearance (font: null or absent
// is no change). Failures are the argument error texts.
tl::expected<Audition, std::string> audition_arg(const args::ArgReader& args);
tl::expected<Rearrange, std::string> rearrange_arg(const args::ArgReader& args);
tl::expected<std::optional<Font>, std::string> font_arg(const args::ArgReader& args);

}  // namespace velmar::prefs
