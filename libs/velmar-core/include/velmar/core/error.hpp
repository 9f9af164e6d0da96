#pragma once
// The error kinds of the core library and their fixed English texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmar::core {

enum class CoreErrorKind {
  BankOutOfRange,
  ProgramOutOfRange,
  InvalidLocation,
  InvalidSelection,
  LoneHeaderByte,
  HighBitSet,
  WrongDataLength,
  NotSysex,
  NotForDevice,
  UnsupportedType,
  Malformed,
  InvalidName,
};

// One core failure. `number` carries the numeric payload (bank byte, program as shown, offset,
// length or message-type byte); `text` the textual one (the refused location or selection text,
// or the detail of Malformed and InvalidName). Kinds without a payload leave both empty.
struct CoreError {
  CoreErrorKind kind = CoreErrorKind::NotSysex;
  std::size_t number = 0;
  std::string text;

  static CoreError bank_out_of_range(std::uint8_t bank);
  // `shown` is the received program byte plus 1.
  static CoreError program_out_of_range(std::uint16_t shown);
  static CoreError invalid_location(std::string_view text);
  static CoreError invalid_selection(std::string_view text);
  static CoreError lone_header_byte();
  static CoreError high_bit_set(std::size_t offset);
  static CoreError wrong_data_length(std::size_t length);
  static CoreError not_sysex();
  static CoreError not_for_device();
  static CoreError unsupported_type(std::uint8_t type);
  static CoreError malformed(std::string_view detail);
  static CoreError invalid_name(std::string_view detail);

  // The same as fmt_core_error(*this).
  std::string message() const;

  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// The fixed details of CoreErrorKind::Malformed.
inline constexpr std::string_view MALFORMED_LENGTH = "wrong message length";
inline constexpr std::string_view MALFORMED_PROGRAM_DATA = "program data is not 1171 bytes";
inline constexpr std::string_view MALFORMED_INQUIRY = "unrecognised device inquiry message";

// The whole text of the error, e.g. "bank 9 out of range (0-7)".
std::string fmt_core_error(const CoreError& error);

// A text in double quotes, with \" \\ \t \r \n \0 and \u{..} escapes for other control and
// non-printable characters (UTF-8 in, UTF-8 out; an invalid byte counts as U+FFFD).
std::string quote_text(std::string_view text);

// One character in single quotes, with the same escapes except \' (and " unchanged).
std::string quote_char(char32_t c);

}  // namespace velmar::core
