/*
 * Fetches the selected instrument slots one by one over a device session, reports each as a
 * progress event and hands the batch to the library in a single step at the end. The command takes
 * the selection text from its arguments and leaves the slow part to run_blocking, whose closure
 * goes through the parsing into the read loop.
 */
#include "read_programs.hpp"

#include "args.hpp"
#include "connection_commands.hpp"
#include "velmar/midi/error.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::commands {

tl::expected<ReadResult, std::string> read_slots(AppState& state, AppHandle& app,
                                                 const core::Selection& selection) {
  auto session = open_device_session(state);
  if (!session) return tl::make_unexpected(std::move(session.error()));
  // Cleared once the session is open: a cancel left over from earlier can't stop this read, and a
  // call that finds no connection leaves the flag alone.
  state.cancel_flag.store(false);
  ReadResult result;
  result.complete = true;
  const std::uint64_t total = selection.size();
  std::vector<SlotProgram> reads;
  reads.reserve(selection.size());
  for (const Location& slot : selection) {
    if (state.cancel_flag.load()) {
      result.complete = false;
      break;
    }
    auto program = midi::request_program(session->connection(), slot.bank, slot.program);
    // Nothing is registered yet: the rows the UI still shows keep their ids.
    if (!program) return tl::make_unexpected(midi_failure(session->connection(), program.error()));
    // The slot isn't in `reads` yet, hence the + 1; the event must come before the program is
    // moved away.
    emit_progress(app, make_progress("Reading", slot, *program, reads.size() + 1, total));
    reads.push_back({slot, std::move(*program)});
  }
  result.patches = register_synth_reads(*state.library.lock(), reads);
  return result;
}

tl::expected<ReadResult, std::string> read_programs_blocking(AppHandle& app,
                                                             std::string_view selection) {
  AppState& state = app_state(app);
  auto slots = core::parse_selection(selection);
  if (!slots) return tl::make_unexpected(slots.error().message());
  return read_slots(state, app, *slots);
}

void read_programs_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader reader("read_programs", invocation.args);
  auto selection = reader.get<std::string>("selection");
  if (!selection) return invocation.responder.reject(selection.error());
  run_blocking(*app, invocation.responder, [app, text = std::move(*selection)] {
    return to_answer(read_programs_blocking(*app, text));
  });
}

}  // namespace velmar::commands
