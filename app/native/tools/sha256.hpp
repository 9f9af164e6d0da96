#pragma once
// SHA-256 and Base64, enough for the hash source of the page's script.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::tools {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);

// Standard Base64 with "=" padding.
std::string base64(std::string_view bytes);

// "'sha256-<Base64 of the digest>'", the form a policy's script-src takes.
std::string sha256_hash_source(std::string_view bytes);

}  // namespace velmar::tools
