/*
 * Builds error values and turns them into the sentences a user reads. The factories all go through
 * make, storing a kind with at most one detail, a number or a text, and formatting waits until
 * message or fmt_core_error is called. Location and selection texts are kept raw and quoted at
 * that point. The details of malformed and invalid-name errors are inserted as they stand, so
 * their callers quote any input beforehand with quote_text or quote_char.
 */
#include "velmar/core/error.hpp"

#include <fmt/format.h>

#include "velmar/core/text.hpp"

namespace velmar::core {

namespace {

// The detail a kind doesn't use stays 0 or empty, so errors built from the same arguments hold the
// same values.
CoreError make(CoreErrorKind kind, std::size_t number = 0, std::string_view text = {}) {
  return CoreError{kind, number, std::string(text)};
}

// Escapes shared by both quoted forms; `quote` is the one quote character that needs a backslash.
void append_escaped(std::string& out, char32_t c, char32_t quote) {
  switch (c) {
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    case U'\\': out += "\\\\"; return;
    default: break;
  }
  if (c == quote) {
    out += '\\';
    text::append_utf8(out, c);
  } else if (!text::is_printable(c)) {
    out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
  } else {
    text::append_utf8(out, c);
  }
}

}  // namespace

CoreError CoreError::bank_out_of_range(std::uint8_t bank) {
  return make(CoreErrorKind::BankOutOfRange, bank);
}
CoreError CoreError::program_out_of_range(std::uint16_t shown) {
  return make(CoreErrorKind::ProgramOutOfRange, shown);
}
CoreError CoreError::invalid_location(std::string_view text) {
  return make(CoreErrorKind::InvalidLocation, 0, text);
}
CoreError CoreError::invalid_selection(std::string_view text) {
  return make(CoreErrorKind::InvalidSelection, 0, text);
}
CoreError CoreError::lone_header_byte() { return make(CoreErrorKind::LoneHeaderByte); }
CoreError CoreError::high_bit_set(std::size_t offset) {
  return make(CoreErrorKind::HighBitSet, offset);
}
CoreError CoreError::wrong_data_length(std::size_t length) {
  return make(CoreErrorKind::WrongDataLength, length);
}
CoreError CoreError::not_sysex() { return make(CoreErrorKind::NotSysex); }
CoreError CoreError::not_for_device() { return make(CoreErrorKind::NotForDevice); }
CoreError CoreError::unsupported_type(std::uint8_t type) {
  return make(CoreErrorKind::UnsupportedType, type);
}
CoreError CoreError::malformed(std::string_view detail) {
  return make(CoreErrorKind::Malformed, 0, detail);
}
CoreError CoreError::invalid_name(std::string_view detail) {
  return make(CoreErrorKind::InvalidName, 0, detail);
}

std::string CoreError::message() const { return fmt_core_error(*this); }

std::string quote_text(std::string_view text) {
  std::string out = "\"";
  // next_char moves pos, so the loop has no step of its own. A bad byte arrives as U+FFFD, which
  // keeps the output valid UTF-8 whatever came in.
  for (std::size_t pos = 0; pos < text.size();) append_escaped(out, text::next_char(text, pos), U'"');
  out += '"';
  return out;
}

std::string quote_char(char32_t c) {
  std::string out = "'";
  append_escaped(out, c, U'\'');
  out += '\'';
  return out;
}

std::string fmt_core_error(const CoreError& e) {
  switch (e.kind) {
    case CoreErrorKind::BankOutOfRange:
      return fmt::format("bank {} out of range (0-7)", e.number);
    case CoreErrorKind::ProgramOutOfRange:
      return fmt::format("program {} out of range (1-99)", e.number);
    case CoreErrorKind::InvalidLocation:
      return fmt::format("invalid location {} (expected e.g. U1:05 or F3:99)", quote_text(e.text));
    case CoreErrorKind::InvalidSelection:
      return fmt::format("invalid selection {}", quote_text(e.text));
    case CoreErrorKind::LoneHeaderByte:
      return "packed data ends with a lone header byte";
    case CoreErrorKind::HighBitSet:
      return fmt::format("byte at offset {} has its high bit set; not MIDI-safe", e.number);
    case CoreErrorKind::WrongDataLength:
      return fmt::format("program data is {} bytes, expected {}", e.number, 1024);
    case CoreErrorKind::NotSysex:
      return "not a SysEx message (must start with F0 and end with F7)";
    case CoreErrorKind::NotForDevice:
      return "SysEx message is not for a Prophet 12";
    case CoreErrorKind::UnsupportedType:
      // The width of 4 counts the 0x prefix, so type 11 reads 0x0b.
      return fmt::format("unsupported Prophet 12 message type {:#04x}", e.number);
    case CoreErrorKind::Malformed:
      return fmt::format("malformed message: {}", e.text);
    case CoreErrorKind::InvalidName:
      return fmt::format("invalid name: {}", e.text);
  }
  // Reached only by a kind with no case above. Without a default in the switch, a compiler can
  // warn when a new kind lacks its text.
  return "unknown core error";
}

}  // namespace velmar::core
