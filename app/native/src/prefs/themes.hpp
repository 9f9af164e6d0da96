#pragma once
// The theme list: the eleven style-sheet themes, the thirty built-in terminal themes and the
// user's theme files.

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "settings.hpp"
#include "theme_files.hpp"

namespace velmar::prefs {

// Shared state: the most recent scan of the themes folder, and the folder watcher. The two locks
// are never held together.
class ThemeState {
 public:
  void store_user_themes(std::vector<ThemeEntry> themes);
  std::vector<ThemeEntry> user_themes() const;
  // The name of the first usable cached user theme with this id.
  std::optional<std::string> user_theme_name(std::string_view id) const;

  // Stores `watcher`, stopping any older one.
  void replace_watcher(std::unique_ptr<FolderWatch> watcher);
  bool has_watcher() const;

 private:
  mutable std::mutex themes_mutex_;
  std::vector<ThemeEntry> user_themes_;
  mutable std::mutex watcher_mutex_;
  std::unique_ptr<FolderWatch> watcher_;
};

struct ThemeChoice {
  std::string_view id;
  std::string_view name;
};

// The themes whose colours live in the UI's style sheet, and the fonts, in the order offered.
inline constexpr std::array<ThemeChoice, 11> BUILTIN_THEMES{{
    {"system", "System (light or dark)"},
    {"dracula", "Dracula"},
    {"catppuccin-mocha", "Catppuccin Mocha"},
    {"catppuccin-latte", "Catppuccin Latte"},
    {"tokyo-night", "Tokyo Night"},
    {"gruvbox-dark", "Gruvbox Dark"},
    {"one-dark-pro", "One Dark Pro"},
    {"rose-pine", "Rosé Pine"},
    {"kanagawa", "Kanagawa"},
    {"everforest-dark", "Everforest Dark"},
    {"solarized-dark", "Solarized Dark"},
}};
struct FontChoice {
  Font id;
  std::string_view name;
};
inline constexpr std::array<FontChoice, 4> FONT_CHOICES{{
    {Font::Fira, "Fira Code"},
    {Font::JetbrainsMono, "JetBrains Mono"},
    {Font::Hack, "Hack"},
    {Font::System, "System font"},
}};

// One row of the built-in terminal theme table.
struct TerminalThemeRow {
  std::string_view table_id;
  std::string_view display_name;
  std::string_view text;
};
// The thirty rows in list order, their texts built in from app/native/themes.
const std::vector<TerminalThemeRow>& terminal_theme_table();

ThemeEntry terminal_theme_entry(const TerminalThemeRow& row);
// Built once per process; safe from any thread.
const std::vector<ThemeEntry>& builtin_terminal_themes();

// {"themes": [{"id", "name"}...], "fonts": [{"id", "name"}...]}
Json appearance_options();

// The folder "themes" in the application configuration folder; not created here.
std::optional<std::filesystem::path> themes_dir(const AppHandle& app);

// Sorts by name ignoring case as the tags do (cmp_ignore_case); equal names keep their order.
void sort_by_name(std::vector<ThemeEntry>& themes);

// Scans the themes folder, sorts by name ignoring case and stores a copy in ThemeState.
std::vector<ThemeEntry> load_user_themes(AppHandle& app);

// The label or name of a usable theme with this id. User themes come from the last scan.
std::optional<std::string> theme_label(AppHandle& app, std::string_view id);

// The thirty built-in terminal themes, then the user themes of a fresh scan.
std::vector<ThemeEntry> file_themes(AppHandle& app);

// The commands as the dispatcher calls them: JSON arguments in, JSON answer or error text out.
tl::expected<Json, std::string> file_themes_command(AppHandle& app, const Json& args);
tl::expected<Json, std::string> appearance_options_command(AppHandle& app, const Json& args);

}  // namespace velmar::prefs
