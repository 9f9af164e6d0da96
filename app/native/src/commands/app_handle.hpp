#pragma once
// The application handle: everything a command body needs of the desktop shell.
// The Qt shell implements it; tests use FakeAppHandle from testing/.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "state_registry.hpp"

namespace velmar {

using Json = nlohmann::ordered_json;

// The application identifier; the configuration and data folders are named after it.
inline constexpr std::string_view APP_IDENTIFIER = "app.velmarlibrarian";
// The label of the one window.
inline constexpr std::string_view MAIN_WINDOW = "main";

// One item the "Open recent" submenu can hold.
struct MenuItem {
  enum class Kind { Item, Separator };
  Kind kind = Kind::Item;
  std::string id;
  std::string text;
  bool enabled = true;
};

// A native submenu as the shell exposes it.
class Submenu {
 public:
  virtual ~Submenu() = default;
  // Removes the item at `position`: true when one was removed, false when there was none.
  virtual tl::expected<bool, std::string> remove_at(std::size_t position) = 0;
  // Creates a menu item or a separator, ready to be appended.
  virtual tl::expected<MenuItem, std::string> create_item(std::string id, std::string text,
                                                          bool enabled) = 0;
  virtual tl::expected<MenuItem, std::string> create_separator() = 0;
  virtual tl::expected<void, std::string> append(const MenuItem& item) = 0;
};

// Registered as a shared state by the menu builder: the "Open recent" submenu.
struct RecentMenu {
  std::shared_ptr<Submenu> submenu;
};

// What a folder watcher reports to its handler, on the watcher's own thread.
struct WatchEvent {
  enum class Kind { Access, Create, Modify, Remove, Rename, Overflow, Other, Error };
  Kind kind = Kind::Other;
  std::filesystem::path path;  // empty for Overflow and Error
  std::string error;           // set for Error
};

// A running folder watch; destroying it stops the watching and joins its thread.
class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Per-user folders. Each may be unknown; the error is the resolver's text.
  virtual tl::expected<std::filesystem::path, std::string> app_config_dir() const = 0;
  virtual tl::expected<std::filesystem::path, std::string> app_data_dir() const = 0;
  virtual tl::expected<std::filesystem::path, std::string> documents_dir() const = 0;
  virtual tl::expected<std::filesystem::path, std::string> home_dir() const = 0;

  // Broadcasts an event to the UI. Callable from any thread; callers ignore failures.
  virtual tl::expected<void, std::string> emit(std::string_view event, const Json& payload) = 0;

  // Runs `job` on the blocking pool; never on the calling thread.
  virtual void spawn_blocking(std::function<void()> job) = 0;

  // Sets the zoom factor of the web view of the window `label`; false when there is no such window.
  virtual bool set_window_zoom(std::string_view label, double factor) = 0;

  // Opens a folder or file with the system's default handler (never through a shell command line).
  virtual tl::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;

  // Watches one folder, not recursively; `handler` runs on the watcher's own thread.
  virtual tl::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
      const std::filesystem::path& folder, std::function<void(const WatchEvent&)> handler) = 0;

  // Asks the event loop to end; the process then exits with `code`.
  virtual void request_exit(int code) = 0;
  // Sends window `label` a close request, as its close button does; false when there is no such
  // window.
  virtual bool request_close(std::string_view label) = 0;
  // The folder that holds the program file; "resources/user-guide.pdf" is resolved against it.
  virtual tl::expected<std::filesystem::path, std::string> resource_dir() const = 0;

  // The shared states of the application, looked up by type.
  StateRegistry& states() { return states_; }
  const StateRegistry& states() const { return states_; }

 private:
  StateRegistry states_;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

}  // namespace velmar
