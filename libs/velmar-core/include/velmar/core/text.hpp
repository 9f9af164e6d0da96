#pragma once
// Unicode rules shared by the whole program: decoding, white space, printability, lower-casing.
// Bytes that are not UTF-8 read as U+FFFD, one per bad byte.

#include <string>
#include <string_view>
#include <vector>

namespace velmar::text {

// Decodes the scalar value at `pos` and advances `pos`.
char32_t next_char(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(char32_t c);
std::u32string decode_utf8(std::string_view text);

bool is_white_space(char32_t c);
bool is_printable(char32_t c);
// Letters and digits in the Unicode sense (categories L* and N*).
bool is_alphanumeric(char32_t c);
// The control characters (category Cc): U+0000–U+001F and U+007F–U+009F.
bool is_control(char32_t c);
// The space separators (category Zs, U+0020 among them) and the line and paragraph separators
// U+2028 and U+2029: every character that stands for a blank in running text.
bool is_space_separator(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_space(std::string_view text);

// The text split at runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_space(std::string_view text);

// Full lower-casing: per character, plus İ to "i̇" and a word-final Σ to ς.
std::string to_lower(std::string_view text);

bool is_valid_utf8(std::string_view text);

// The text with every bad byte replaced by U+FFFD, so a JSON writer never refuses it.
std::string to_valid_utf8(std::string_view text);

}  // namespace velmar::text
