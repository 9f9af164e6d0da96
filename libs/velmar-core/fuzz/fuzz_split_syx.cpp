// Any bytes through split_syx: no crash, every rejected span is a bare F0..F7 run that fails the
// same way again, and every parsed message survives encode and parse.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velmar/core/syx.hpp"

using namespace velmar::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto items = split_syx(bytes);
  const auto ends = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), SYSEX_END));
  if (items.size() > ends) std::abort();
  for (const auto& item : items) {
    if (const auto* ok = std::get_if<SyxParsed>(&item)) {
      const auto again = parse_message(encode_message(ok->message));
      if (!again || *again != ok->message) std::abort();
      continue;
    }
    const auto& rejected = std::get<SyxRejected>(item);
    const auto& b = rejected.bytes;
    if (b.size() < 2 || b.front() != SYSEX_START || b.back() != SYSEX_END) std::abort();
    if (std::find(b.begin() + 1, b.end() - 1, SYSEX_START) != b.end() - 1) std::abort();
    if (std::find(b.begin() + 1, b.end() - 1, SYSEX_END) != b.end() - 1) std::abort();
    if (rejected.error.kind == CoreErrorKind::NotSysex) std::abort();
    const auto reparsed = parse_message(b);
    if (reparsed || reparsed.error() != rejected.error) std::abort();
  }
  return 0;
}
