#pragma once
// The constant description of the application: identity, the window, the page's policy.

#include <string>
#include <string_view>

#include "app_handle.hpp"

namespace velmar::shell {

inline constexpr std::string_view PRODUCT_NAME = "Velmar Librarian";
inline constexpr std::string_view VERSION = "1.1.2";
inline constexpr std::string_view IDENTIFIER = APP_IDENTIFIER;

// The window "main": title PRODUCT_NAME, these sizes in logical pixels.
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 820;
inline constexpr int WINDOW_MIN_WIDTH = 960;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

// The policy of the served page: default-src, script-src (with `script_hash_source`, e.g.
// "'sha256-...'"), style-src, img-src.
std::string content_security_policy(std::string_view script_hash_source);

// Whether the page may have `url` opened: "mailto:", "tel:", "http://", "https://" prefixes only.
bool url_open_allowed(std::string_view url);

}  // namespace velmar::shell
