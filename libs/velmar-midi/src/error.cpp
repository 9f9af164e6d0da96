/*
 * Builds MidiError values and turns them into one-line texts for the user. Each factory sets the
 * kind and only the fields that kind needs, and fmt_midi_error reads just those, so a new kind
 * needs a matching factory and switch case.
 */
#include "velmar/midi/error.hpp"

#include <fmt/format.h>

#include "velmar/core/error.hpp"

namespace velmar::midi {

namespace {

// What `text` means depends on the kind: a message from the library, or the thing a timeout was
// waiting for.
MidiError with_text(MidiErrorKind kind, std::string_view text) {
  MidiError e;
  e.kind = kind;
  e.text = std::string(text);
  return e;
}

// Copies the viewed strings, so the error stays valid after the caller's pattern is gone.
MidiError with_ports(MidiErrorKind kind, std::string_view port_kind, std::string_view pattern,
                     std::vector<std::string> names) {
  MidiError e;
  e.kind = kind;
  e.port_kind = std::string(port_kind);
  e.pattern = std::string(pattern);
  e.names = std::move(names);
  return e;
}

// Quoting each name keeps commas or quotes inside it from blurring the list: two names give ["A",
// "B"], none give [].
std::string quoted_list(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += core::quote_text(names[i]);
  }
  out += "]";
  return out;
}

}  // namespace

MidiError MidiError::init_failed(std::string_view library_text) {
  return with_text(MidiErrorKind::InitFailed, library_text);
}
MidiError MidiError::no_matching_port(std::string_view port_kind, std::string_view pattern,
                                      std::vector<std::string> names) {
  return with_ports(MidiErrorKind::NoMatchingPort, port_kind, pattern, std::move(names));
}
MidiError MidiError::ambiguous_port(std::string_view port_kind, std::string_view pattern,
                                    std::vector<std::string> names) {
  return with_ports(MidiErrorKind::AmbiguousPort, port_kind, pattern, std::move(names));
}
MidiError MidiError::connect_failed(std::string_view library_text) {
  return with_text(MidiErrorKind::ConnectFailed, library_text);
}
MidiError MidiError::send_failed(std::string_view library_text) {
  return with_text(MidiErrorKind::SendFailed, library_text);
}
// `awaited` must read well after "timed out waiting for", as "edit buffer" does.
MidiError MidiError::timed_out(std::string_view awaited) {
  return with_text(MidiErrorKind::TimedOut, awaited);
}
// The location is stored as it is and only becomes text, such as F2:17, in fmt_midi_error.
MidiError MidiError::factory_bank_read_only(core::Location location) {
  MidiError e;
  e.kind = MidiErrorKind::FactoryBankReadOnly;
  e.location = location;
  return e;
}

// The switch has no default, so a compiler can warn when a new kind is not handled.
std::string fmt_midi_error(const MidiError& e) {
  switch (e.kind) {
    case MidiErrorKind::InitFailed:
      return fmt::format("could not initialise MIDI: {}", e.text);
    case MidiErrorKind::NoMatchingPort:
      return fmt::format("no MIDI {} port matches {}; available: {}", e.port_kind,
                         core::quote_text(e.pattern), quoted_list(e.names));
    case MidiErrorKind::AmbiguousPort:
      return fmt::format("MIDI {} pattern {} matches several ports: {}", e.port_kind,
                         core::quote_text(e.pattern), quoted_list(e.names));
    case MidiErrorKind::ConnectFailed:
      return fmt::format("could not connect to {}", e.text);
    case MidiErrorKind::SendFailed:
      return fmt::format("could not send MIDI: {}", e.text);
    case MidiErrorKind::TimedOut:
      return fmt::format(
          "timed out waiting for {} (is MIDI SysEx Enable on and SysEx Cable set to this port?)",
          e.text);
    case MidiErrorKind::FactoryBankReadOnly:
      return fmt::format("{} is in a Factory bank, which is read-only",
                         core::fmt_location(e.location));
  }
  // Reached only if `kind` holds a value outside the cases above.
  return "unknown MIDI error";
}

}  // namespace velmar::midi
