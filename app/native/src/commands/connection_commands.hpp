#pragma once
// The commands that manage the one link to the instrument: listing ports, connecting (proved by
// a device inquiry) and disconnecting.

#include <cstdint>
#include <optional>
#include <string>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "invocation.hpp"
#include "state.hpp"
#include "velmar/midi/connection.hpp"

namespace velmar::commands {

inline constexpr std::string_view NO_PROPHET_ANSWERED = "The ports opened, but no Prophet 12 answered. ";

// {"inputs":[..],"outputs":[..]}
Json to_json(const midi::PortList& ports);

// The readable port names, the program's own ports left out, or the MIDI error's text. Cheap
// after the first call: the listing objects are kept.
tl::expected<midi::PortList, std::string> list_ports(AppState& state);

// Disconnects, opens the ports given by their indexes (an index beyond the current port list is
// matched as a name fragment), asks the instrument who it is and only then stores the
// connection. Answers the instrument's OS version text. After a failure nothing is connected.
tl::expected<std::string, std::string> connect_blocking(AppState& state, std::uint64_t input,
                                                        std::uint64_t output);

// Releases a pending audition note and drops the connection; nothing when not connected.
void disconnect(AppState& state);

// The text of a MIDI failure that ends a device operation on `connection`. Silence and a failed
// send also mark the connection to be checked before it is used again.
std::string midi_failure(midi::MidiConnection& connection, const midi::MidiError& error);

// For a stored connection marked to be checked: drops it, opens the ports of the same names
// again and repeats the device inquiry, as connect does; keeps the new connection when the
// instrument answers. After a failure (connect's texts) nothing is connected. A connection that
// is not marked is left alone. The caller holds the connection lock.
tl::expected<void, std::string> recheck_connection(AppState& state,
                                                   std::optional<midi::MidiConnection>& stored);

// Whether a connection is stored and answers: one marked to be checked is checked first, and
// dropped when it fails.
bool check_connection_blocking(AppState& state);

// The commands as the dispatcher calls them.
Answer list_ports_command(AppHandle& app, const Json& args);
Answer disconnect_command(AppHandle& app, const Json& args);
// Device command: "input" and "output" (port indexes); answers the version text.
void connect_command(AppHandlePtr app, Invocation invocation);
// Device command without arguments; answers true or false.
void check_connection_command(AppHandlePtr app, Invocation invocation);

}  // namespace velmar::commands
