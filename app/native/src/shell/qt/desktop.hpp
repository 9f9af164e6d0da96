#pragma once
// The desktop around the program: per-user folders, the session bus, the light or dark
// preference, opening and revealing files.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace velmar::qtshell {

// An XDG base folder: the variable's value when it is an absolute path, else `fallback` under
// the home folder (relative values are ignored, as the XDG rules ask).
tl::expected<std::filesystem::path, std::string> xdg_base(
    std::optional<std::string_view> variable, std::optional<std::string_view> home,
    std::string_view fallback);

// The home folder: $HOME, else the password database.
tl::expected<std::filesystem::path, std::string> home_folder();
// $XDG_CONFIG_HOME or ~/.config, $XDG_DATA_HOME or ~/.local/share, each joined with `identifier`.
tl::expected<std::filesystem::path, std::string> config_folder(std::string_view identifier);
tl::expected<std::filesystem::path, std::string> data_folder(std::string_view identifier);
// The user's Documents folder as the desktop names it, whether or not it exists yet.
tl::expected<std::filesystem::path, std::string> documents_folder();

// Whether a session bus can be reached without waiting: its address is given, or the usual
// socket exists in the runtime folder. Without one the program asks it nothing, so a machine
// without a bus starts as fast as one with.
bool session_bus_reachable(std::optional<std::string_view> bus_address,
                           std::optional<std::string_view> runtime_dir);
bool session_bus_reachable();

// The desktop portal's colour-scheme setting: 0 no preference, 1 dark, 2 light; none when there
// is no bus, no portal or no answer within `timeout_ms`.
std::optional<unsigned> portal_color_scheme(int timeout_ms);

// Dark when the portal says so; light when it says light; otherwise the window palette decides.
bool prefers_dark(std::optional<unsigned> portal_scheme, int window_lightness);

// The web engine's flags with the dark preferred colour scheme added, keeping any blink settings
// already given; flags that already choose a colour scheme are left as they are.
std::string with_dark_color_scheme(std::string_view flags);

// Opens a file or folder with the desktop's default application.
tl::expected<void, std::string> open_with_desktop(const std::filesystem::path& path);

// What revealing a path shows: the item, written plainly ("." and ".." taken out, no separator
// at the end), and the folder that holds it. A relative path names nothing certain and is
// refused.
struct RevealTarget {
  std::filesystem::path item;
  std::filesystem::path folder;
};
tl::expected<RevealTarget, std::string> reveal_target(std::string_view path);

// The folder to open in place of the file manager: the nearest existing folder on the way to the
// item, as the file system has it now. A way that runs through anything but a folder (a file, a
// device) is refused: what is opened is always a folder.
tl::expected<std::filesystem::path, std::string> reveal_folder(const RevealTarget& target);

// Shows `path` selected in the file manager (its D-Bus interface), else opens the folder that
// holds it (`reveal_folder`), never the item itself; `done` gets the outcome on the GUI thread, at
// once or later.
void reveal_in_file_manager(const std::string& path,
                            std::function<void(tl::expected<void, std::string>)> done);

}  // namespace velmar::qtshell
