/*
 * Checks bank and location parsing, formatting and ordering. The accepted and refused tables mark
 * the edges of the grammar, and the round trip ties the parser and the formatter together over the
 * whole range of slots.
 */
#include "velmar/core/location.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace velmar::core {
namespace {

// A plus sign and leading zeros are allowed in the number, but parse_bank trims nothing: a space
// on either side is refused here and is handled only by parse_location.
TEST(ParseBank, Cases) {
  const std::pair<std::string_view, std::optional<std::uint8_t>> cases[] = {
      {"U1", 0}, {"u4", 3}, {"F1", 4}, {"f4", 7}, {"u01", 0}, {"U+1", 0}, {"F004", 7},
      {"U0", std::nullopt}, {"U5", std::nullopt}, {"U", std::nullopt}, {"X1", std::nullopt},
      {"U 1", std::nullopt}, {"U-1", std::nullopt}, {"U+", std::nullopt}, {"", std::nullopt},
      {" U1", std::nullopt}, {"U1 ", std::nullopt}, {"U256", std::nullopt},
      {"U00000000001", 0},
  };
  for (const auto& [text, bank] : cases) EXPECT_EQ(parse_bank(text), bank) << text;
}

TEST(ParseLocation, Accepted) {
  const std::pair<std::string_view, Location> cases[] = {
      {"U1:05", {0, 4}},     {"  u1:5 \t", {0, 4}}, {"U1:+05", {0, 4}}, {"U1:005", {0, 4}},
      {"F4:99", {7, 98}},    {"u2:7", {1, 6}},      {"F1:01", {4, 0}},
      {"\xe3\x80\x80U3:10\xc2\xa0", {2, 9}},  // ideographic and no-break spaces are white space
  };
  for (const auto& [text, loc] : cases) {
    const auto r = parse_location(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r, loc) << text;
  }
}

// Blanks are dropped at the outer ends only, so a space next to the colon fails. U1:100 fits in a
// byte and fails the program range, while U1:256 already fails in the number reader.
TEST(ParseLocation, RefusedWithTheTextAsReceived) {
  for (std::string_view text :
       {"U1:0", "U1:100", "U5:01", "U1:05:07", "U1-05", "", "U1 :05", "U1: 05", " U9:05 ",
        "U1:256", "U1:-1", "U1:"}) {
    const auto r = parse_location(text);
    ASSERT_FALSE(r) << text;
    // Compares with the untrimmed input, so an error built from the trimmed text would fail for "
    // U9:05 ".
    EXPECT_EQ(r.error(), CoreError::invalid_location(text));
  }
  EXPECT_EQ(fmt_core_error(parse_location(" U9:05 ").error()),
            "invalid location \" U9:05 \" (expected e.g. U1:05 or F3:99)");
}

TEST(FmtLocation, TextFormAndRoundTripOverEverySlot) {
  EXPECT_EQ(fmt_location({0, 4}), "U1:05");
  EXPECT_EQ(fmt_location({6, 98}), "F3:99");
  EXPECT_EQ(fmt_location({4, 0}), "F1:01");
  EXPECT_EQ(fmt_location({3, 98}), "U4:99");
  for (std::uint8_t b = 0; b < BANK_COUNT; ++b) {
    for (std::uint8_t p = 0; p < PROGRAMS_PER_BANK; ++p) {
      // Catches a shift by one that is made on one side only, which the few fixed examples above
      // could miss for other banks.
      const auto r = parse_location(fmt_location({b, p}));
      ASSERT_TRUE(r);
      ASSERT_EQ(*r, (Location{b, p}));
    }
  }
}

// Bank outranks program: {0, 98} sorts before {1, 0}. The checks after it pin the first and last
// bank names and the step from user bank 3 to factory bank 4.
TEST(LocationOrder, BankThenProgram) {
  std::vector<Location> v = {{4, 0}, {1, 0}, {0, 98}, {7, 98}, {0, 0}};
  std::sort(v.begin(), v.end());
  const std::vector<Location> expected = {{0, 0}, {0, 98}, {1, 0}, {4, 0}, {7, 98}};
  EXPECT_EQ(v, expected);
  EXPECT_EQ(bank_name(0), "U1");
  EXPECT_EQ(bank_name(7), "F4");
  EXPECT_FALSE(is_factory_bank(3));
  EXPECT_TRUE(is_factory_bank(4));
}

}  // namespace
}  // namespace velmar::core
