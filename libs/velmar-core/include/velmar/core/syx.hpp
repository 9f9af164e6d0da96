#pragma once
// .syx files: cutting bytes into messages, and the file name of one exported program.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "velmar/core/error.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::core {

// A span of the file that parsed.
struct SyxParsed {
  SysexMessage message;
  friend bool operator==(const SyxParsed&, const SyxParsed&) = default;
};

// A span of the file (F0 through F7) that did not parse, with the reason.
struct SyxRejected {
  Bytes bytes;
  CoreError error;
  friend bool operator==(const SyxRejected&, const SyxRejected&) = default;
};

using SyxItem = std::variant<SyxParsed, SyxRejected>;

// One item per complete F0..F7 run, in file order; everything else is passed over.
std::vector<SyxItem> split_syx(std::span<const std::uint8_t> bytes);

// The bytes that split_syx passes over: text, filler, a lone F7, a message cut off at the end or
// given up for a later F0. 0 when the file is messages back to back and nothing else.
std::size_t bytes_outside_messages(std::span<const std::uint8_t> bytes);

// Both of the above from one walk over the bytes, for a file that needs both.
struct SyxSplit {
  std::vector<SyxItem> items;
  std::size_t outside = 0;
};
SyxSplit split_syx_with_outside(std::span<const std::uint8_t> bytes);

// "U1-05 Fat Bass.syx"; "edit ..." without a location; "<prefix>.syx" when the name is empty.
std::string export_file_name(const std::optional<Location>& location, const Program& program);

}  // namespace velmar::core
