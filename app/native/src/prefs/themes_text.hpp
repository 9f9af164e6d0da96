#pragma once
// Unicode rules the theme code needs: white space, lower-casing and alphanumeric characters.

#include <string>
#include <string_view>
#include <vector>

namespace velmar::prefs {

// The text without Unicode white space at either end.
std::string_view trim_space(std::string_view text);

// The text split at runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_space(std::string_view text);

// Full lower-casing: İ becomes i with a combining dot, and a word-final Σ becomes ς.
std::string to_lower(std::string_view text);

// Letters and digits in the Unicode sense.
bool is_alphanumeric(char32_t cp);

// Whether the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view text);

// The code points of valid UTF-8 text; a bad byte reads as U+FFFD.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(char32_t cp);

}  // namespace velmar::prefs
