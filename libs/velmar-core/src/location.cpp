/*
 * Converts between the text form of a program slot, such as U1:05, and its zero-based bank and
 * program numbers. Banks U1-U4 are 0-3 and F1-F4 are 4-7; programs shown as 1-99 are stored as
 * 0-98. Parsing and formatting must shift by the same amounts, or a location would not survive the
 * round trip.
 */
#include "velmar/core/location.hpp"

#include <fmt/format.h>

#include "location_numbers.hpp"
#include "velmar/core/text.hpp"

namespace velmar::core {

namespace detail {

std::optional<std::uint8_t> parse_decimal_byte(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  unsigned value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(ch - '0');
    // Checked after each digit, so value never passes 2559 before the test and can't overflow,
    // while leading zeros may run to any length.
    if (value > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace detail

std::string bank_name(std::uint8_t bank) {
  // Bank 4 gives F1 and bank 7 gives F4.
  return bank < USER_BANK_COUNT ? fmt::format("U{}", bank + 1) : fmt::format("F{}", bank - 3);
}

std::optional<std::uint8_t> parse_bank(std::string_view text) {
  if (text.size() < 2) return std::nullopt;
  const auto n = detail::parse_decimal_byte(text.substr(1));
  if (!n || *n < 1 || *n > 4) return std::nullopt;
  switch (text.front()) {
    case 'U':
    case 'u':
      return static_cast<std::uint8_t>(*n - 1);
    case 'F':
    case 'f':
      return static_cast<std::uint8_t>(*n + 3);
    default:
      return std::nullopt;
  }
}

tl::expected<Location, CoreError> parse_location(std::string_view text) {
  const std::string_view t = text::trim_space(text);
  // Only the first colon splits. In U1:05:07 the rest is 05:07, which the number reader refuses.
  const auto colon = t.find(':');
  if (colon != std::string_view::npos) {
    const auto bank = parse_bank(t.substr(0, colon));
    const auto v = detail::parse_decimal_byte(t.substr(colon + 1));
    if (bank && v && *v >= 1 && *v <= PROGRAMS_PER_BANK) {
      return Location{*bank, static_cast<std::uint8_t>(*v - 1)};
    }
  }
  // The error carries the text as received, spaces included, not the trimmed copy.
  return tl::unexpected(CoreError::invalid_location(text));
}

std::string fmt_location(Location location) {
  return fmt::format("{}:{:02}", bank_name(location.bank), location.program + 1);
}

}  // namespace velmar::core
