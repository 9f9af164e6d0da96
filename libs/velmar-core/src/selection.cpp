/*
 * Turns text such as "U1, F2:03-07" into a set of slots. The text is cut at commas, and each
 * trimmed item is tried as a keyword first, then as a bank with an optional slot or range. The
 * first refused item ends the parse and is named in the error, so a partly filled set is not
 * returned.
 */
#include "velmar/core/selection.hpp"

#include <string>

#include "location_numbers.hpp"
#include "velmar/core/text.hpp"

namespace velmar::core {

namespace {

void add_banks(Selection& out, std::uint8_t first, std::uint8_t last) {
  for (unsigned b = first; b <= last; ++b) {
    for (unsigned p = 0; p < PROGRAMS_PER_BANK; ++p) {
      out.insert(Location{static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(p)});
    }
  }
}

// Slots are written from 1 but stored from 0: "05" gives 4, while "0" and "100" are refused.
std::optional<std::uint8_t> slot_number(std::string_view text) {
  const auto v = detail::parse_decimal_byte(text);
  if (!v || *v < 1 || *v > PROGRAMS_PER_BANK) return std::nullopt;
  return static_cast<std::uint8_t>(*v - 1);
}

// Adds the slots of one trimmed, non-empty item; false when the item is refused.
bool add_item(Selection& out, std::string_view item) {
  std::string lower(item);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "all") return add_banks(out, 0, BANK_COUNT - 1), true;
  if (lower == "user") return add_banks(out, 0, USER_BANK_COUNT - 1), true;
  if (lower == "factory") return add_banks(out, USER_BANK_COUNT, BANK_COUNT - 1), true;

  const auto colon = item.find(':');
  // Without a colon this takes the whole item, so "U1" selects its full bank.
  const auto bank = parse_bank(item.substr(0, colon));
  if (!bank) return false;
  if (colon == std::string_view::npos) return add_banks(out, *bank, *bank), true;

  const std::string_view range = item.substr(colon + 1);
  // Only the first minus splits: "5-6-7" leaves "6-7" as the end, which is no number.
  const auto minus = range.find('-');
  const auto first = slot_number(range.substr(0, minus));
  const auto last = minus == std::string_view::npos ? first : slot_number(range.substr(minus + 1));
  if (!first || !last || *first > *last) return false;
  for (unsigned p = *first; p <= *last; ++p) out.insert(Location{*bank, static_cast<std::uint8_t>(p)});
  return true;
}

}  // namespace

tl::expected<Selection, CoreError> parse_selection(std::string_view text) {
  Selection out;
  std::size_t start = 0;
  while (true) {
    const auto comma = text.find(',', start);
    const std::string_view item =
        text::trim_space(text.substr(start, comma == std::string_view::npos ? std::string_view::npos
                                                                        : comma - start));
    // Empty items are skipped, so "U1:05," is accepted.
    if (!item.empty() && !add_item(out, item)) {
      return tl::unexpected(CoreError::invalid_selection(item));
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Text of only commas and spaces ends here, with the whole input as the error's item.
  if (out.empty()) return tl::unexpected(CoreError::invalid_selection(text));
  return out;
}

}  // namespace velmar::core
