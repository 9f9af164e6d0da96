/*
 * Sends a stored program to the instrument, optionally plays a note on it and ends that note from
 * a detached thread. The command reads its arguments and settings at once, then leaves the device
 * work to the blocking pool. A started note is recorded under a generation number, which is how
 * its timer later tells it from a newer one. Where both locks are needed, the connection is taken
 * before the pending note.
 */
#include "audition.hpp"

#include <thread>

#include "args.hpp"
#include "connection_commands.hpp"
#include "frame.hpp"
#include "velmar/midi/error.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::commands {

std::uint8_t channel_from_global_parameters(const std::vector<std::uint8_t>& data) {
  if (data.size() >= 3 && data[2] >= 1 && data[2] <= 16) return data[2];
  return 1;
}

tl::expected<std::optional<std::uint64_t>, std::string> audition_program(
    AppState& state, const Program& program, const prefs::Audition& audition) {
  auto session = open_device_session(state);
  if (!session) return tl::make_unexpected(std::move(session.error()));
  midi::MidiConnection& connection = session->connection();
  if (auto sent = midi::send_edit_buffer(connection, program); !sent) {
    return tl::make_unexpected(midi_failure(connection, sent.error()));
  }
  // An empty optional is a success without a note, so the caller starts no timer.
  if (!audition.play_note) return std::optional<std::uint64_t>{};
  std::uint8_t channel = audition.channel;
  if (channel == 0) {
    // A failed or unanswered question is not an error: the note goes to channel 1. The
    // silence still has the connection checked before the next operation trusts it.
    auto data = midi::request_global_parameters(connection);
    if (!data) (void)midi_failure(connection, data.error());
    channel = data ? channel_from_global_parameters(*data) : std::uint8_t{1};
  }
  // The pause falls between program and note while the session is still open, so no other device
  // operation can slip in between.
  std::this_thread::sleep_for(AUDITION_NOTE_DELAY);
  if (auto on = midi::note_on(connection, channel, audition.note, AUDITION_VELOCITY); !on) {
    return tl::make_unexpected(midi_failure(connection, on.error()));
  }
  // Counted only after the Note On went out, so a failed send leaves counter and pending note
  // untouched. fetch_add answers the old value, hence the + 1: the first note gets 1.
  const std::uint64_t generation = state.audition_generation.fetch_add(1) + 1;
  *state.pending_note.lock() = PendingNote{generation, channel, audition.note};
  return std::optional<std::uint64_t>{generation};
}

tl::expected<void, std::string> audition_blocking(const AppHandlePtr& app, std::uint32_t id,
                                                  const prefs::Audition& audition) {
  AppState& state = app_state(*app);
  std::optional<Program> program;
  {
    // The program is copied so that the library lock is released before the slow device work
    // starts.
    auto library = state.library.lock();
    auto it = library->entries.find(id);
    if (it == library->entries.end()) return tl::make_unexpected(unknown_patch_id(id));
    program = *it->second.program;
  }
  auto started = audition_program(state, *program, audition);
  if (!started) return tl::make_unexpected(std::move(started.error()));
  // The thread receives its own copy of `app`, which keeps the application state alive until the
  // timer has ended.
  if (*started) {
    // A thread that cannot start throws; the frame answers its text and the note stays pending
    // until the next device operation releases it.
    std::thread(note_off_timer, app, std::chrono::milliseconds(audition.length_ms), **started)
        .detach();
  }
  return {};
}

void note_off_timer(const AppHandlePtr& app, std::chrono::milliseconds length,
                    std::uint64_t generation) {
  std::this_thread::sleep_for(length);
  AppState& state = app_state(*app);
  // Taken first, because a device operation can hold the connection for long; waiting here with
  // the pending note locked would block that operation.
  auto connection = state.connection.lock();
  auto pending = state.pending_note.lock();
  // Nothing pending, or another generation, means this note was already released, and a Note Off
  // now could cut a newer one short.
  if (!pending->has_value() || (*pending)->generation != generation) return;
  const PendingNote note = **pending;
  pending->reset();
  // Without a connection the record is just cleared, and a failed Note Off is not reported, since
  // nobody is waiting for an answer.
  if (connection->has_value()) (void)midi::note_off(**connection, note.channel, note.note);
}

void audition_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader reader("audition", invocation.args);
  auto id = reader.get<std::uint32_t>("id");
  if (!id) return invocation.responder.reject(id.error());
  prefs::Audition audition;
  {
    // Copied before the job is queued, so a settings change made while it waits does not affect
    // this audition.
    const prefs::Audition current = app->states().get<prefs::SettingsState>().snapshot().audition;
    audition.play_note = current.play_note;
    audition.note = current.note;
    audition.length_ms = current.length_ms;
    audition.channel = current.channel;
  }
  run_blocking(*app, invocation.responder, [app, id = *id, audition] {
    return to_answer(audition_blocking(app, id, audition));
  });
}

}  // namespace velmar::commands
