/*
 * Converts between raw SysEx bytes and typed messages. Parsing checks the F0/F7 frame, picks the
 * device's own format or the universal inquiry by the second byte, then checks type, slot and
 * length before any program data is unpacked. Encoding writes the same layouts back from the
 * variant. Program data travels in a 7-bit packing, because data bytes inside a SysEx message must
 * stay below 0x80.
 */
#include "velmar/core/sysex.hpp"

#include <fmt/format.h>

namespace velmar::core {

namespace {

using Result = tl::expected<SysexMessage, CoreError>;

tl::unexpected<CoreError> fail(CoreError e) { return tl::unexpected(std::move(e)); }

// Bank first, then program; nullopt when both are in range.
std::optional<CoreError> check_slot(std::uint8_t bank, std::uint8_t program) {
  if (bank >= BANK_COUNT) return CoreError::bank_out_of_range(bank);
  if (program >= PROGRAMS_PER_BANK) {
    // The error carries the program counted from 1. The sum needs 16 bits, since a byte of 0xFF
    // becomes 256.
    return CoreError::program_out_of_range(static_cast<std::uint16_t>(program + 1));
  }
  return std::nullopt;
}

// Needs at least 5 bytes, which parse_message ensures, so m[2] to m[4] can be read.
Result parse_own(std::span<const std::uint8_t> m) {
  const std::size_t n = m.size();
  if (m[2] != DEVICE_ID) return fail(CoreError::not_for_device());
  switch (m[3]) {
    case TYPE_PROGRAM_DUMP: {
      // With 6 bytes, m[5] would be the closing F7 and not a program number.
      if (n <= 6) return fail(CoreError::malformed(MALFORMED_LENGTH));
      // The slot is checked before the full length, so a short dump for bank 8 reports the bank
      // and not its data.
      if (auto e = check_slot(m[4], m[5])) return fail(*e);
      if (n != PROGRAM_DUMP_SIZE) return fail(CoreError::malformed(MALFORMED_PROGRAM_DATA));
      auto program = unpack_program(m.subspan(6, PACKED_PROGRAM_SIZE));
      if (!program) return fail(program.error());
      return ProgramDump{m[4], m[5], *program};
    }
    case TYPE_EDIT_BUFFER_DUMP: {
      if (n != EDIT_BUFFER_DUMP_SIZE) return fail(CoreError::malformed(MALFORMED_PROGRAM_DATA));
      auto program = unpack_program(m.subspan(4, PACKED_PROGRAM_SIZE));
      if (!program) return fail(program.error());
      return EditBufferDump{*program};
    }
    case TYPE_PROGRAM_REQUEST:
      if (n != 7) return fail(CoreError::malformed(MALFORMED_LENGTH));
      if (auto e = check_slot(m[4], m[5])) return fail(*e);
      return ProgramRequest{m[4], m[5]};
    case TYPE_EDIT_BUFFER_REQUEST:
      if (n != 5) return fail(CoreError::malformed(MALFORMED_LENGTH));
      return EditBufferRequest{};
    case TYPE_GLOBAL_PARAMETERS_REQUEST:
      if (n != 5) return fail(CoreError::malformed(MALFORMED_LENGTH));
      return GlobalParametersRequest{};
    case TYPE_GLOBAL_PARAMETERS_DUMP: {
      // Takes what lies between the 4-byte head and F7. It may be empty at n = 5, and its bytes
      // are not checked for high bits.
      const auto data = m.subspan(4, n - 5);
      return GlobalParametersDump{Bytes(data.begin(), data.end())};
    }
    default:
      return fail(CoreError::unsupported_type(m[3]));
  }
}

// The caller has matched m[1] and m[3]. The device byte m[2] is not looked at, so an inquiry to
// any device number is accepted.
Result parse_inquiry(std::span<const std::uint8_t> m) {
  const std::size_t n = m.size();
  if (n == 6 && m[4] == 0x01) return DeviceInquiry{};
  if (n >= 6 && m[4] == 0x02) {
    // The keyboard answers with family 2A, the desktop module with 2B.
    if (n >= 12 && m[5] == MANUFACTURER_ID && (m[6] == DEVICE_ID || m[6] == MODULE_FAMILY_ID)) {
      // Skips the 10 bytes up to the payload and leaves out F7. The minimum of 12 bytes above
      // means the payload has at least one byte.
      const auto payload = m.subspan(10, n - 11);
      return DeviceInquiryReply{Bytes(payload.begin(), payload.end())};
    }
    return fail(CoreError::not_for_device());
  }
  return fail(CoreError::malformed(MALFORMED_INQUIRY));
}

void put_packed(Bytes& out, const Program& program) {
  const Bytes packed = pack_7bit(program.bytes());
  out.insert(out.end(), packed.begin(), packed.end());
}

}  // namespace

Result parse_message(std::span<const std::uint8_t> m) {
  const std::size_t n = m.size();
  // The size test comes first because front() and back() must not be called on an empty span, and
  // a lone F0 is no frame.
  if (n < 2 || m.front() != SYSEX_START || m.back() != SYSEX_END) return fail(CoreError::not_sysex());
  // From here on m[3] and m[4] exist, which both parsers rely on.
  if (n <= 4) return fail(CoreError::not_for_device());
  if (m[1] == MANUFACTURER_ID) return parse_own(m);
  if (m[1] == 0x7E && m[3] == 0x06) return parse_inquiry(m);
  return fail(CoreError::not_for_device());
}

Bytes encode_message(const SysexMessage& message) {
  Bytes out;
  const auto head = [&out](std::uint8_t type) {
    out.insert(out.end(), {SYSEX_START, MANUFACTURER_ID, DEVICE_ID, type});
  };
  std::visit(
      [&](const auto& msg) {
        using T = std::decay_t<decltype(msg)>;
        if constexpr (std::is_same_v<T, ProgramDump>) {
          out.reserve(PROGRAM_DUMP_SIZE);
          head(TYPE_PROGRAM_DUMP);
          out.push_back(msg.bank);
          out.push_back(msg.program);
          put_packed(out, msg.data);
        } else if constexpr (std::is_same_v<T, EditBufferDump>) {
          out.reserve(EDIT_BUFFER_DUMP_SIZE);
          head(TYPE_EDIT_BUFFER_DUMP);
          put_packed(out, msg.data);
        } else if constexpr (std::is_same_v<T, GlobalParametersDump>) {
          head(TYPE_GLOBAL_PARAMETERS_DUMP);
          out.insert(out.end(), msg.data.begin(), msg.data.end());
        } else if constexpr (std::is_same_v<T, ProgramRequest>) {
          head(TYPE_PROGRAM_REQUEST);
          out.push_back(msg.bank);
          out.push_back(msg.program);
        } else if constexpr (std::is_same_v<T, EditBufferRequest>) {
          head(TYPE_EDIT_BUFFER_REQUEST);
        } else if constexpr (std::is_same_v<T, GlobalParametersRequest>) {
          head(TYPE_GLOBAL_PARAMETERS_REQUEST);
        } else if constexpr (std::is_same_v<T, DeviceInquiry>) {
          // 0x7F is the universal "all devices" number.
          out.insert(out.end(), {SYSEX_START, 0x7E, 0x7F, 0x06, 0x01});
        } else {
          static_assert(std::is_same_v<T, DeviceInquiryReply>);
          // Parsing keeps only the payload of a reply, so the family and the three bytes after it
          // are written as fixed values.
          out.insert(out.end(), {SYSEX_START, 0x7E, 0x7F, 0x06, 0x02, MANUFACTURER_ID, DEVICE_ID,
                                 0x01, 0x00, 0x00});
          out.insert(out.end(), msg.payload.begin(), msg.payload.end());
        }
      },
      message);
  // Shared by all kinds; the branches above leave the frame open.
  out.push_back(SYSEX_END);
  return out;
}

// Each group of up to 7 bytes becomes a header byte followed by the low 7 bits of each byte. Bit i
// of the header is the top bit of byte i: 80 01 FF gives header 05, then 00 01 7F. A short last
// group keeps its own header, and empty input gives empty output.
Bytes pack_7bit(std::span<const std::uint8_t> bytes) {
  Bytes out;
  out.reserve(bytes.size() / 7 * 8 + 8);
  for (std::size_t g = 0; g < bytes.size(); g += 7) {
    const std::size_t len = std::min<std::size_t>(7, bytes.size() - g);
    std::uint8_t header = 0;
    for (std::size_t i = 0; i < len; ++i) {
      header = static_cast<std::uint8_t>(header | ((bytes[g + i] >> 7) << i));
    }
    out.push_back(header);
    for (std::size_t i = 0; i < len; ++i) out.push_back(bytes[g + i] & 0x7F);
  }
  return out;
}

tl::expected<Bytes, CoreError> unpack_7bit(std::span<const std::uint8_t> packed) {
  // The whole input is scanned before grouping, so a high bit anywhere is reported ahead of a lone
  // header, with its index in the packed data.
  for (std::size_t i = 0; i < packed.size(); ++i) {
    if (packed[i] & 0x80) return tl::unexpected(CoreError::high_bit_set(i));
  }
  Bytes out;
  out.reserve(packed.size() / 8 * 7 + 7);
  for (std::size_t g = 0; g < packed.size(); g += 8) {
    const std::size_t len = std::min<std::size_t>(8, packed.size() - g);
    // A header with no byte after it cannot come from pack_7bit, which writes a header only for a
    // non-empty group.
    if (len == 1) return tl::unexpected(CoreError::lone_header_byte());
    const std::uint8_t header = packed[g];
    for (std::size_t i = 0; i + 1 < len; ++i) {
      // Puts the top bit back: header 05 and first byte 00 give 80.
      out.push_back(static_cast<std::uint8_t>(packed[g + 1 + i] | (((header >> i) & 1) << 7)));
    }
  }
  return out;
}

// Unpacking errors pass through unchanged; the unpacked length is judged by Program::from_bytes.
tl::expected<Program, CoreError> unpack_program(std::span<const std::uint8_t> packed) {
  auto bytes = unpack_7bit(packed);
  if (!bytes) return tl::unexpected(bytes.error());
  return Program::from_bytes(*bytes);
}

std::string version_string(std::span<const std::uint8_t> payload) {
  std::string out;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    if (i) out += '.';
    out += fmt::to_string(payload[i]);
  }
  return out;
}

}  // namespace velmar::core
