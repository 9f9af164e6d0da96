/*
 * Builds the policy text of the served page and decides by prefix which URLs may be opened;
 * neither function keeps state.
 */
#include "context.hpp"

#include <array>

#include <fmt/format.h>

namespace velmar::shell {

std::string content_security_policy(std::string_view script_hash_source) {
  const std::string script_src =
      script_hash_source.empty() ? std::string("'self'")
                                 : fmt::format("'self' {}", script_hash_source);
  return fmt::format(
      "default-src 'self'; script-src {}; style-src 'self' 'unsafe-inline'; img-src 'self' data:",
      script_src);
}

bool url_open_allowed(std::string_view url) {
  static constexpr std::array<std::string_view, 4> allowed{"mailto:", "tel:", "http://",
                                                           "https://"};
  for (auto prefix : allowed) {
    if (url.starts_with(prefix)) return true;
  }
  return false;
}

}  // namespace velmar::shell
