#pragma once
// Unicode helpers shared by the parsers and the error texts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmar::core::detail {

// Decodes the scalar value at `pos` and advances `pos`; an invalid sequence yields U+FFFD and
// advances one byte.
char32_t next_char(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);

bool is_white_space(char32_t c);

bool is_printable(char32_t c);

// Unicode white space removed from both ends.
std::string_view trim(std::string_view text);

// An optional plus sign and one or more ASCII digits, value at most 255.
std::optional<std::uint8_t> parse_decimal_byte(std::string_view text);

}  // namespace velmar::core::detail
