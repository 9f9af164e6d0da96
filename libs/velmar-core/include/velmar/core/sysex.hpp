#pragma once
// The Prophet 12 SysEx messages and the 7-bit packing of program data.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <tl/expected.hpp>

#include "velmar/core/error.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"

namespace velmar::core {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t SYSEX_START = 0xF0;
inline constexpr std::uint8_t SYSEX_END = 0xF7;
inline constexpr std::uint8_t MANUFACTURER_ID = 0x01;
inline constexpr std::uint8_t DEVICE_ID = 0x2A;
// The desktop module names itself with this family byte in its identity reply.
inline constexpr std::uint8_t MODULE_FAMILY_ID = 0x2B;
inline constexpr std::size_t PACKED_PROGRAM_SIZE = 1171;

inline constexpr std::uint8_t TYPE_PROGRAM_DUMP = 0x02;
inline constexpr std::uint8_t TYPE_EDIT_BUFFER_DUMP = 0x03;
inline constexpr std::uint8_t TYPE_PROGRAM_REQUEST = 0x05;
inline constexpr std::uint8_t TYPE_EDIT_BUFFER_REQUEST = 0x06;
inline constexpr std::uint8_t TYPE_GLOBAL_PARAMETERS_REQUEST = 0x0E;
inline constexpr std::uint8_t TYPE_GLOBAL_PARAMETERS_DUMP = 0x0F;

inline constexpr std::size_t PROGRAM_DUMP_SIZE = 1178;
inline constexpr std::size_t EDIT_BUFFER_DUMP_SIZE = 1176;

struct ProgramDump {
  std::uint8_t bank = 0;
  std::uint8_t program = 0;
  Program data;
  Location location() const { return {bank, program}; }
  friend bool operator==(const ProgramDump&, const ProgramDump&) = default;
};
struct EditBufferDump {
  Program data;
  friend bool operator==(const EditBufferDump&, const EditBufferDump&) = default;
};
struct GlobalParametersDump {
  Bytes data;  // opaque, any length
  friend bool operator==(const GlobalParametersDump&, const GlobalParametersDump&) = default;
};
struct ProgramRequest {
  std::uint8_t bank = 0;
  std::uint8_t program = 0;
  Location location() const { return {bank, program}; }
  friend bool operator==(const ProgramRequest&, const ProgramRequest&) = default;
};
struct EditBufferRequest {
  friend bool operator==(const EditBufferRequest&, const EditBufferRequest&) = default;
};
struct GlobalParametersRequest {
  friend bool operator==(const GlobalParametersRequest&, const GlobalParametersRequest&) = default;
};
struct DeviceInquiry {
  friend bool operator==(const DeviceInquiry&, const DeviceInquiry&) = default;
};
struct DeviceInquiryReply {
  Bytes payload;  // the software version bytes
  friend bool operator==(const DeviceInquiryReply&, const DeviceInquiryReply&) = default;
};

using SysexMessage =
    std::variant<ProgramDump, EditBufferDump, GlobalParametersDump, ProgramRequest,
                 EditBufferRequest, GlobalParametersRequest, DeviceInquiry, DeviceInquiryReply>;

// One complete message, F0 through F7.
tl::expected<SysexMessage, CoreError> parse_message(std::span<const std::uint8_t> bytes);

// F0 first, F7 last; fields are written unchecked.
Bytes encode_message(const SysexMessage& message);

// Groups of 7 bytes, each written as a header of their top bits and the bytes with bit 7 cleared.
Bytes pack_7bit(std::span<const std::uint8_t> bytes);

// HighBitSet (first offending offset) or LoneHeaderByte on bad input.
tl::expected<Bytes, CoreError> unpack_7bit(std::span<const std::uint8_t> packed);

// unpack_7bit, and the result must be 1024 bytes (else WrongDataLength).
tl::expected<Program, CoreError> unpack_program(std::span<const std::uint8_t> packed);

// The payload bytes in decimal joined with ".": 1, 0, 4, 2 gives "1.0.4.2".
std::string version_string(std::span<const std::uint8_t> payload);

}  // namespace velmar::core
