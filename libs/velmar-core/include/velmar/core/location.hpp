#pragma once
// Program slots of the instrument and their text form ("U1:05").

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmar/core/error.hpp"

namespace velmar::core {

inline constexpr std::uint8_t BANK_COUNT = 8;
inline constexpr std::uint8_t USER_BANK_COUNT = 4;  // banks 0-3 are U1-U4, 4-7 are F1-F4
inline constexpr std::uint8_t PROGRAMS_PER_BANK = 99;

// Raw 0-based bank (0-7) and program (0-98). Ordered by bank, then program.
struct Location {
  std::uint8_t bank = 0;
  std::uint8_t program = 0;

  friend auto operator<=>(const Location&, const Location&) = default;
};

inline constexpr bool is_factory_bank(std::uint8_t bank) { return bank >= USER_BANK_COUNT; }

// "U1".."U4" for banks 0-3, "F1".."F4" for banks 4-7.
std::string bank_name(std::uint8_t bank);

// U1-U4 / F1-F4 in either case; the number may carry a plus sign and leading zeros.
std::optional<std::uint8_t> parse_bank(std::string_view text);

// "U1:05" and the like, surrounding white space allowed. Else InvalidLocation with the text.
tl::expected<Location, CoreError> parse_location(std::string_view text);

// Bank name, colon, program + 1 zero-padded to two digits: "U1:05", "F3:99".
std::string fmt_location(Location location);

}  // namespace velmar::core
