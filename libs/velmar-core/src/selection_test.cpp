/*
 * Checks which selection texts are accepted, which slots they give and which item a refusal names.
 * Each test runs a table of inputs through parse_selection, and the accepted results are compared
 * as formatted text in the set's own order. The tables therefore also fix the sorting and the
 * merging of duplicates.
 */
#include "velmar/core/selection.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <vector>

namespace velmar::core {
namespace {

// Keeps the iteration order of the set, so comparing the result also checks sorting.
std::vector<std::string> texts(const Selection& s) {
  std::vector<std::string> out;
  for (const auto& l : s) out.push_back(fmt_location(l));
  return out;
}

// Builds the 99 expected names of a bank, padded to two digits: "U1:01" to "U1:99".
std::vector<std::string> bank(std::string_view name) {
  std::vector<std::string> out;
  for (int p = 1; p <= 99; ++p) out.push_back(fmt::format("{}:{:02}", name, p));
  return out;
}

TEST(ParseSelection, Accepted) {
  // Slots come out in bank order whatever the input order, with the U banks before the F banks.
  // Leading zeros and a plus sign are allowed in numbers, so "98-099" ends at slot 99 and "+9" is
  // slot 9.
  const std::pair<std::string_view, std::vector<std::string>> cases[] = {
      {"U1", bank("U1")},
      {"u1", bank("U1")},
      {"U01", bank("U1")},
      {" f4 ", bank("F4")},
      {"F1:01, U2:05, U1:99", {"U1:99", "U2:05", "F1:01"}},
      {"U1:05, U1:03-07", {"U1:03", "U1:04", "U1:05", "U1:06", "U1:07"}},
      {"U1:05-05", {"U1:05"}},
      {"  U1:05  ", {"U1:05"}},
      {"U1:05,", {"U1:05"}},
      {",,U3:+9,, ,", {"U3:09"}},
      {"u2:98-099", {"U2:98", "U2:99"}},
  };
  for (const auto& [text, slots] : cases) {
    const auto r = parse_selection(text);
    ASSERT_TRUE(r) << text << ": " << fmt_core_error(r.error());
    EXPECT_EQ(texts(*r), slots) << text;
  }
}

TEST(ParseSelection, Keywords) {
  // Eight banks of 99 slots make 792, and each half makes 396. "U1, all, F4:99" still gives 792
  // because repeated slots are merged.
  const std::pair<std::string_view, std::size_t> cases[] = {
      {"all", 792}, {"ALL", 792}, {"user", 396}, {"USER", 396}, {"User", 396},
      {"factory", 396}, {"user, factory", 792}, {"U1, all, F4:99", 792},
  };
  for (const auto& [text, count] : cases) {
    const auto r = parse_selection(text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->size(), count) << text;
  }
  const auto all = *parse_selection("all");
  EXPECT_EQ(fmt_location(*all.begin()), "U1:01");
  EXPECT_EQ(fmt_location(*all.rbegin()), "F4:99");
  const auto user = *parse_selection("user");
  EXPECT_EQ(fmt_location(*user.rbegin()), "U4:99");
  const auto factory = *parse_selection("Factory");
  EXPECT_EQ(fmt_location(*factory.begin()), "F1:01");
}

TEST(ParseSelection, RefusedWithTheOffendingItem) {
  // The second column is the item the error must carry: trimmed, but in its original case, as with
  // "x9". Spaces inside an item are not removed, so "U1: 05" is refused.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"U1:10-05", "U1:10-05"},
      {"U1:05-", "U1:05-"},
      {"U1:-05", "U1:-05"},
      {"U1:", "U1:"},
      {"U1:05-U1:10", "U1:05-U1:10"},
      {"U1 : 05", "U1 : 05"},
      {"U1: 05", "U1: 05"},
      {"users", "users"},
      {"al", "al"},
      {"U1, X9", "X9"},
      {"U1,  x9  , U2", "x9"},
      {"U1:100", "U1:100"},
      {"U1:0", "U1:0"},
      {"U5", "U5"},
      {"F0", "F0"},
      {"U1:256", "U1:256"},
      {"U1:5-6-7", "U1:5-6-7"},
      {"U1:05 - 07", "U1:05 - 07"},
      {"", ""},
      {" , ,  ", " , ,  "},
      {",", ","},
  };
  for (const auto& [text, item] : cases) {
    const auto r = parse_selection(text);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error(), CoreError::invalid_selection(item)) << text;
  }
  // With no items at all, the message quotes the input untrimmed.
  EXPECT_EQ(fmt_core_error(parse_selection(" , ").error()), "invalid selection \" , \"");
}

}  // namespace
}  // namespace velmar::core
