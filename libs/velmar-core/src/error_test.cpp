/*
 * Pins the exact wording of the core errors and the escaping rules of the two quoting functions.
 * The tables pair an input with its full expected output, so any change of wording has to be made
 * here as well.
 */
#include "velmar/core/error.hpp"

#include <gtest/gtest.h>

namespace velmar::core {
namespace {

struct TextCase {
  CoreError error;
  std::string_view text;
};

TEST(CoreErrorText, EveryKindReadsItsFixedText) {
  // Program 256 shows that the number isn't cut to a byte, and type 0x0b that a single hex digit
  // gets its leading zero.
  const TextCase cases[] = {
      {CoreError::bank_out_of_range(9), "bank 9 out of range (0-7)"},
      {CoreError::program_out_of_range(100), "program 100 out of range (1-99)"},
      {CoreError::program_out_of_range(256), "program 256 out of range (1-99)"},
      {CoreError::invalid_location("U9:05"),
       "invalid location \"U9:05\" (expected e.g. U1:05 or F3:99)"},
      {CoreError::invalid_location(" U1 "),
       "invalid location \" U1 \" (expected e.g. U1:05 or F3:99)"},
      {CoreError::invalid_selection("X9"), "invalid selection \"X9\""},
      {CoreError::lone_header_byte(), "packed data ends with a lone header byte"},
      {CoreError::high_bit_set(1), "byte at offset 1 has its high bit set; not MIDI-safe"},
      {CoreError::wrong_data_length(1023), "program data is 1023 bytes, expected 1024"},
      {CoreError::not_sysex(), "not a SysEx message (must start with F0 and end with F7)"},
      {CoreError::not_for_device(), "SysEx message is not for a Prophet 12"},
      {CoreError::unsupported_type(0x0b), "unsupported Prophet 12 message type 0x0b"},
      {CoreError::unsupported_type(0xf0), "unsupported Prophet 12 message type 0xf0"},
      {CoreError::malformed("wrong message length"), "malformed message: wrong message length"},
      {CoreError::invalid_name("'*' can't be used in a Prophet 12 name"),
       "invalid name: '*' can't be used in a Prophet 12 name"},
  };
  for (const auto& c : cases) {
    // The free function and the member must give the same text, since message only forwards.
    EXPECT_EQ(fmt_core_error(c.error), c.text);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(CoreErrorText, DoubleQuotedFormEscapes) {
  // The case with a NUL inside gives its length, because a view made from a plain literal would
  // stop at the NUL and test only "a".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string_view("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"it's", "\"it's\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xc2\x85", "\"\\u{85}\""},          // NEL, a control character
      {"\xe2\x80\x8b", "\"\\u{200b}\""},    // zero-width space, a format character
      {"\xc2\xa0", "\"\\u{a0}\""},          // no-break space
      {"\xff", "\"\xef\xbf\xbd\""},         // invalid UTF-8 shows as U+FFFD
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_text(in), out) << in;
}

// The mirror of the double-quoted form: here ' takes the backslash and " stays bare, while
// backslash and control characters are escaped as before.
TEST(CoreErrorText, SingleQuotedFormEscapesTheSingleQuoteOnly) {
  const std::pair<char32_t, std::string_view> cases[] = {
      {U'*', "'*'"},      {U'\'', "'\\''"}, {U'"', "'\"'"},        {U'\\', "'\\\\'"},
      {U'\t', "'\\t'"},   {U'\0', "'\\0'"}, {U'\x7f', "'\\u{7f}'"}, {U'\u00e9', "'\xc3\xa9'"},
      {U'~', "'~'"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote_char(in), out);
}

}  // namespace
}  // namespace velmar::core
