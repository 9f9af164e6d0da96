#pragma once
// Listing MIDI ports, choosing one by index or name fragment, opening the instrument's input and
// output as one connection, and assembling SysEx messages from the input stream.

#include <chrono>
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmar/midi/error.hpp"
#include "velmar/midi/port_library.hpp"
#include "velmar/midi/reply_channel.hpp"

namespace velmar::midi {

// How long each request attempt waits for its reply.
inline constexpr std::chrono::milliseconds REPLY_TIMEOUT{2000};

// The connection names under which the ports are opened.
inline constexpr std::string_view INPUT_CONNECTION_NAME = "velmar-in";
inline constexpr std::string_view OUTPUT_CONNECTION_NAME = "velmar-out";
// The client name the port library registers the program under with the MIDI system.
inline constexpr std::string_view CLIENT_NAME = "Velmar Librarian";

// True for the name under which the MIDI system lists a port the program opened itself: under
// JACK "Velmar Librarian:velmar-in" (JACK may add "-01" and the like to the client name), under
// ALSA "Velmar Librarian:velmar-in 128:0". Such ports are never an instrument: listing and
// choosing ports leave them out.
bool is_own_port_name(std::string_view name);

// The names of the ports whose name could be read, in the system's order.
struct PortList {
  std::vector<std::string> inputs;
  std::vector<std::string> outputs;
  friend bool operator==(const PortList&, const PortList&) = default;
};

// State of the input callback: turns the byte stream into complete SysEx messages.
struct SysexAssembler {
  ReplySender sender;
  std::vector<std::uint8_t> buffer;
  bool inside = false;
};

// Feeds one run of received bytes through the assembler; every completed message (F0 ... F7)
// goes to the sender. Never throws, blocks or parses.
void assemble_sysex(SysexAssembler& assembler, std::span<const std::uint8_t> data) noexcept;

// One open input/output pair and the replies waiting to be read. One owner, never copied.
// Destroying it closes the input (stopping the callback), then the output, then discards the
// replies still queued.
struct MidiConnection {
  std::unique_ptr<InputConnection> input;
  std::unique_ptr<OutputConnection> output;
  ReplyReceiver replies;
  // How long each request attempt waits; tests shorten it.
  std::chrono::steady_clock::duration reply_timeout = REPLY_TIMEOUT;
  // The names of the ports as they were listed when opened, so that the same ports can be
  // opened again after the instrument went away and came back.
  std::string input_name;
  std::string output_name;
  // Set by the owner when an operation on this connection ended unanswered or with a failed
  // send: the ports may lead nowhere any more (a replugged instrument gets new ports of the same
  // names), so the connection is not to be trusted until it has been checked.
  bool needs_check = false;

  MidiConnection() = default;
  MidiConnection(std::unique_ptr<InputConnection> in, std::unique_ptr<OutputConnection> out,
                 ReplyReceiver receiver);
  MidiConnection(MidiConnection&&) noexcept = default;
  MidiConnection& operator=(MidiConnection&& other) noexcept;
  MidiConnection(const MidiConnection&) = delete;
  MidiConnection& operator=(const MidiConnection&) = delete;
  ~MidiConnection();
};

// The readable names of one port set, the program's own ports left out, each with the index of
// its port in the set.
struct NamedPorts {
  std::vector<std::string> names;
  std::vector<std::size_t> ports;
};
NamedPorts read_port_names(PortSet& set);

// The readable port names of both kinds, the program's own ports left out. InitFailed when an
// input or output object cannot be created.
tl::expected<PortList, MidiError> port_names(PortLibrary& library);

// True when the name at `index`, lower-cased, contains `lowered_pattern`.
bool port_name_matches(std::span<const std::string> names, std::string_view lowered_pattern,
                       std::size_t index);

// A decimal index below the number of names (optionally with one leading '+'), else a name
// fragment matched without regard to case (Unicode lower-casing). NoMatchingPort / AmbiguousPort.
tl::expected<std::size_t, MidiError> choose_port(std::string_view port_kind,
                                                 std::span<const std::string> names,
                                                 std::string_view pattern);

// Chooses the input, then the output (nothing is opened before both are chosen), then opens the
// input as "velmar-in" and the output as "velmar-out". Indexes count the ports as port_names
// lists them. Nothing stays open on failure.
tl::expected<MidiConnection, MidiError> open_connection(PortLibrary& library,
                                                        std::string_view input_pattern,
                                                        std::string_view output_pattern);

// Opens the ports whose names are exactly these (the first of each kind, when several share a
// name). NoMatchingPort, with the name as the pattern, when one is not listed.
tl::expected<MidiConnection, MidiError> open_connection_by_name(PortLibrary& library,
                                                                std::string_view input_name,
                                                                std::string_view output_name);

}  // namespace velmar::midi
