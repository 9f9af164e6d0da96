#pragma once
// The error kinds of the MIDI link and their fixed English texts.

#include <string>
#include <string_view>
#include <vector>

#include "velmar/core/location.hpp"

namespace velmar::midi {

enum class MidiErrorKind {
  InitFailed,
  NoMatchingPort,
  AmbiguousPort,
  ConnectFailed,
  SendFailed,
  TimedOut,
  FactoryBankReadOnly,
};

// One failure of the MIDI link. Which fields carry the payload depends on the kind:
// InitFailed, ConnectFailed, SendFailed: `text` is the port library's own text;
// TimedOut: `text` names what was awaited ("edit buffer", "program U1:05");
// NoMatchingPort, AmbiguousPort: `port_kind` ("input"/"output"), `pattern` as given and `names`
// (every readable name, or the names that matched);
// FactoryBankReadOnly: `location`.
struct MidiError {
  MidiErrorKind kind = MidiErrorKind::InitFailed;
  std::string text;
  std::string port_kind;
  std::string pattern;
  std::vector<std::string> names;
  core::Location location;

  static MidiError init_failed(std::string_view library_text);
  static MidiError no_matching_port(std::string_view port_kind, std::string_view pattern,
                                    std::vector<std::string> names);
  static MidiError ambiguous_port(std::string_view port_kind, std::string_view pattern,
                                  std::vector<std::string> names);
  static MidiError connect_failed(std::string_view library_text);
  static MidiError send_failed(std::string_view library_text);
  static MidiError timed_out(std::string_view awaited);
  static MidiError factory_bank_read_only(core::Location location);

  friend bool operator==(const MidiError&, const MidiError&) = default;
};

// The whole text, e.g. "no MIDI input port matches \"x\"; available: [\"Prophet 12\"]".
std::string fmt_midi_error(const MidiError& error);

// The kind words used in port errors.
inline constexpr std::string_view INPUT_KIND = "input";
inline constexpr std::string_view OUTPUT_KIND = "output";

}  // namespace velmar::midi
