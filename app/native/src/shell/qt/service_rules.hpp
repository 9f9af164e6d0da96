#pragma once
// What the page may ask of the shell's own services, and how their arguments read. Plain C++.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"

namespace velmar::qtshell {

// The page's own origin.
inline constexpr std::string_view APP_SCHEME = "velmar";
inline constexpr std::string_view APP_HOST = "app";

// Whether a URL (scheme, host, port; -1 for none) is the application's own origin.
bool is_app_origin(std::string_view scheme, std::string_view host, int port);

// Checks one call of a shell service: from the window `window_label`, whose page has the origin
// given, naming `service` and `op`. The failure is the text the page's call is rejected with.
tl::expected<void, std::string> check_service_call(std::string_view window_label,
                                                   bool from_app_origin, std::string_view service,
                                                   std::string_view op);

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct FileDialogRequest {
  std::optional<std::string> title;
  bool directory = false;
  bool multiple = false;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;
};

enum class MessageKind { Info, Warning, Error };

struct MessageRequest {
  std::optional<std::string> title;
  std::string message;
  MessageKind kind = MessageKind::Info;
};

struct AskRequest {
  MessageRequest text;
  std::string ok_label;
  std::string cancel_label;
};

// The argument readers of dialog.open, dialog.save, dialog.message and dialog.ask.
tl::expected<FileDialogRequest, std::string> read_file_dialog_request(const Json& args);
tl::expected<MessageRequest, std::string> read_message_request(const Json& args);
tl::expected<AskRequest, std::string> read_ask_request(const Json& args);
// opener.open_url and opener.reveal
tl::expected<std::string, std::string> read_url(const Json& args);
tl::expected<std::string, std::string> read_path(const Json& args);

// One filter as the file dialog takes it: "SysEx (*.syx *.SYX)". File names are case-sensitive
// here, so each extension also matches in upper case; no extensions (or "*") match every file.
std::string name_filter(const FileFilter& filter);
// The suffix a typed name without one gets: the first extension of the first filter, if any.
std::optional<std::string> default_suffix(const std::vector<FileFilter>& filters);

}  // namespace velmar::qtshell
