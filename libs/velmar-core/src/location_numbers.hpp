#pragma once
// Number reading shared by the location and selection parsers.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmar::core::detail {

// An optional plus sign and one or more ASCII digits, value at most 255.
std::optional<std::uint8_t> parse_decimal_byte(std::string_view text);

}  // namespace velmar::core::detail
