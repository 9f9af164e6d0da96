/*
 * Checks the text helpers against literal byte sequences, so that the expected results do not
 * depend on how an editor stores accented letters. The cases centre on the borders between
 * character categories, context-dependent lower-casing and damaged UTF-8.
 */
#include "velmar/core/text.hpp"

#include <gtest/gtest.h>

namespace velmar::text {
namespace {

TEST(Text, LowerCasingIsFullUnicode) {
  const std::pair<std::string, std::string> cases[] = {
      {"Prophet 12 MODULE", "prophet 12 module"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},                    // ÄRGER
      {"\xC4\xB0stanbul", "i\xCC\x87stanbul"},             // İ becomes i + combining dot
      {"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"},            // ΟΣ: a word-final sigma
      {"\xCE\xA3\xCE\x9F", "\xCF\x83\xCE\xBF"},            // ΣΟ: not final
      {"\xCE\xA3", "\xCF\x83"},                            // a lone Σ is not final
      {"a\xFF", "a\xEF\xBF\xBD"},                          // a bad byte reads as U+FFFD
  };
  // The input is printed on failure to identify the case.
  for (const auto& [in, out] : cases) EXPECT_EQ(to_lower(in), out) << in;
}

TEST(Text, WhiteSpaceIsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_space("\t\xC2\xA0 pad \xE3\x80\x80\n"), "pad");  // no-break and ideographic space
  EXPECT_EQ(trim_space(" \xE2\x80\x8B "), "\xE2\x80\x8B");         // zero-width space is not white
  // The separators are ASCII spaces and one U+2003; the doubled and outer spaces must yield no
  // empty parts.
  const auto parts = split_space("  warm\xE2\x80\x83pad  lead ");
  // ASSERT ends the test here on a wrong count, before parts is indexed.
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "warm");
  EXPECT_EQ(parts[1], "pad");
  EXPECT_EQ(parts[2], "lead");
  EXPECT_TRUE(split_space(" \t ").empty());
}

TEST(Text, SpaceSeparatorsAndControlsFollowTheirCategories) {
  struct Case {
    char32_t c;
    bool separator;
    bool control;
  };
  // Tab and line feed must be controls and not separators, although is_white_space accepts them.
  const Case cases[] = {
      {U' ', true, false},     {0x00A0, true, false}, {0x1680, true, false},
      {0x2000, true, false},   {0x200A, true, false}, {0x202F, true, false},
      {0x205F, true, false},   {0x3000, true, false}, {0x2028, true, false},
      {0x2029, true, false},   {0x200B, false, false},  // zero-width space is a format character
      {0xFEFF, false, false},  {U'\t', false, true},  {U'\n', false, true},
      {0x0000, false, true},   {0x007F, false, true}, {0x0085, false, true},
      {0x009F, false, true},   {U'a', false, false},  {0x00B7, false, false},
  };
  for (const auto& c : cases) {
    // The cast prints the code point as a hexadecimal number.
    EXPECT_EQ(is_space_separator(c.c), c.separator) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(is_control(c.c), c.control) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Text, InvalidUtf8IsDetectedAndMended) {
  EXPECT_TRUE(is_valid_utf8("ok \xC3\xA9"));
  // 0xC3 opens a two-byte sequence whose second byte is missing.
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  // The y after 0xC3 survives, because a failed decode consumes only one byte.
  EXPECT_EQ(to_valid_utf8("x\xC3" "y\xFF"), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  EXPECT_EQ(decode_utf8("a\xE2\x82\xAC"), U"a\u20AC");
  // A code point beyond U+FFFF takes all four bytes of the encoding buffer.
  EXPECT_EQ(encode_utf8(U'\U0001F3B9'), "\xF0\x9F\x8E\xB9");
}

}  // namespace
}  // namespace velmar::text
