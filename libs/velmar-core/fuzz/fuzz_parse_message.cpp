// Any bytes through parse_message: no crash, and whatever parses survives encode and parse again.
// The same bytes also serve as plain and as packed data for the 7-bit packing, so the program
// dump path is reached without a seed corpus.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velmar/core/sysex.hpp"

using namespace velmar::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const Bytes packed = pack_7bit(bytes);
  const auto unpacked = unpack_7bit(packed);
  if (!unpacked || *unpacked != Bytes(bytes.begin(), bytes.end())) std::abort();
  if (const auto plain = unpack_7bit(bytes)) {
    if (pack_7bit(*plain).size() != size) std::abort();
  }

  Program program;
  std::copy_n(bytes.begin(), std::min(size, PROGRAM_SIZE), program.bytes().begin());
  const SysexMessage dump = ProgramDump{static_cast<std::uint8_t>(size % 8),
                                        static_cast<std::uint8_t>(size % 99), program};
  const auto dump_again = parse_message(encode_message(dump));
  if (!dump_again || *dump_again != dump) std::abort();

  const auto parsed = parse_message(bytes);
  if (!parsed) {
    if (fmt_core_error(parsed.error()).empty()) std::abort();
    return 0;
  }
  const Bytes encoded = encode_message(*parsed);
  // Every layout encodes to the length it was parsed from.
  if (encoded.size() != size) std::abort();
  const auto again = parse_message(encoded);
  if (!again || *again != *parsed) std::abort();
  return 0;
}
