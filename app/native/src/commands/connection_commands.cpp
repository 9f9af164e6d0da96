/*
 * Lists the MIDI ports and looks after the one connection held in AppState, from opening it to
 * renewing or dropping it. connect_blocking works on a connection that is private to its call and
 * stores it only once the inquiry has been answered. midi_failure sets needs_check, and
 * recheck_connection acts on that mark by replacing the stored connection with a newly opened one.
 * Where both locks are needed, the connection lock is taken first and the pending_note lock inside
 * it; taking them the other way round elsewhere could deadlock.
 */
#include "connection_commands.hpp"

#include <utility>

#include <fmt/format.h>

#include "args.hpp"
#include "frame.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::commands {

Json to_json(const midi::PortList& ports) {
  Json j = Json::object();
  j["inputs"] = ports.inputs;
  j["outputs"] = ports.outputs;
  return j;
}

tl::expected<midi::PortList, std::string> list_ports(AppState& state) {
  auto ports = state.port_lister.list();
  if (!ports) return tl::make_unexpected(midi::fmt_midi_error(ports.error()));
  return std::move(*ports);
}

// The note is taken out of the state before the note-off is sent, so a second call finds nothing
// to release. The result of the send is dropped: both callers close the connection next, whether
// or not it worked.
void release_pending_note(AppState& state, midi::MidiConnection& connection) {
  auto pending = state.pending_note.lock();
  const std::optional<PendingNote> note = std::exchange(*pending, std::nullopt);
  if (note) (void)midi::note_off(connection, note->channel, note->note);
}

void disconnect(AppState& state) {
  auto connection = state.connection.lock();
  if (!connection->has_value()) return;
  release_pending_note(state, **connection);
  connection->reset();
}

namespace {

// The device inquiry on ports just opened, which nobody else can reach yet; connect's text when
// no Prophet 12 answers.
tl::expected<std::vector<std::uint8_t>, std::string> identify(midi::MidiConnection& opened) {
  auto reply = midi::device_inquiry(opened);
  if (!reply) {
    return tl::make_unexpected(
        fmt::format("{}{}", NO_PROPHET_ANSWERED, midi::fmt_midi_error(reply.error())));
  }
  return std::move(*reply);
}

}  // namespace

std::string midi_failure(midi::MidiConnection& connection, const midi::MidiError& error) {
  // Other kinds of error leave needs_check as it was; they neither set nor clear it.
  if (error.kind == midi::MidiErrorKind::TimedOut || error.kind == midi::MidiErrorKind::SendFailed) {
    connection.needs_check = true;
  }
  return midi::fmt_midi_error(error);
}

tl::expected<void, std::string> recheck_connection(AppState& state,
                                                   std::optional<midi::MidiConnection>& stored) {
  if (!stored || !stored->needs_check) return {};
  release_pending_note(state, *stored);
  // Copies, because the reset below destroys the connection that holds these names.
  const std::string input = stored->input_name;
  const std::string output = stored->output_name;
  const auto timeout = stored->reply_timeout;
  // The old ports go first, as connect closes them before it opens the new ones.
  stored.reset();
  auto opened = midi::open_connection_by_name(state.ports, input, output);
  if (!opened) return tl::make_unexpected(midi::fmt_midi_error(opened.error()));
  // Carried over before the inquiry, so the reopened connection keeps the timeout of the one it
  // replaces.
  opened->reply_timeout = timeout;
  if (auto reply = identify(*opened); !reply) return tl::make_unexpected(std::move(reply.error()));
  stored.emplace(std::move(*opened));
  return {};
}

// An unmarked connection counts as answering without any traffic. The connection lock is held
// through the whole recheck, so other users of the connection wait until it ends.
bool check_connection_blocking(AppState& state) {
  auto connection = state.connection.lock();
  if (!connection->has_value()) return false;
  return recheck_connection(state, *connection).has_value();
}

tl::expected<std::string, std::string> connect_blocking(AppState& state, std::uint64_t input,
                                                        std::uint64_t output) {
  disconnect(state);
  // The indexes are handed over as text, 7 as "7", which is how a number beyond the list can still
  // match part of a port name.
  auto opened =
      midi::open_connection(state.ports, fmt::format("{}", input), fmt::format("{}", output));
  if (!opened) return tl::make_unexpected(midi::fmt_midi_error(opened.error()));
  // Not stored yet, so no other thread can reach it: no lock needed for the inquiry.
  auto reply = identify(*opened);
  if (!reply) return tl::make_unexpected(std::move(reply.error()));
  {
    auto connection = state.connection.lock();
    connection->reset();  // one stored meanwhile by another connect is dropped
    connection->emplace(std::move(*opened));
  }
  return core::version_string(*reply);
}

Answer list_ports_command(AppHandle& app, const Json&) {
  auto ports = list_ports(app_state(app));
  if (!ports) return tl::make_unexpected(std::move(ports.error()));
  return to_json(*ports);
}

Answer disconnect_command(AppHandle& app, const Json&) {
  disconnect(app_state(app));
  return Json(nullptr);
}

void connect_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader reader("connect", invocation.args);
  auto input = reader.get<args::Index>("input");
  if (!input) return invocation.responder.reject(input.error());
  auto output = reader.get<args::Index>("output");
  if (!output) return invocation.responder.reject(output.error());
  // The task captures by value, since this call's locals may be gone by the time it runs.
  run_blocking(*app, invocation.responder, [app, in = input->value, out = output->value] {
    return to_answer(connect_blocking(app_state(*app), in, out));
  });
}

void check_connection_command(AppHandlePtr app, Invocation invocation) {
  // A failed check is answered with false, not rejected, so its error text is not passed on.
  run_blocking(*app, invocation.responder,
               [app] { return Answer(Json(check_connection_blocking(app_state(*app)))); });
}

}  // namespace velmar::commands
