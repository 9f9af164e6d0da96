/*
 * Turns the records of the device commands into JSON and back, and gives command bodies their
 * surroundings. run_blocking takes a body to the blocking pool and makes an answer, an exception
 * or a failed hand-over settle the same responder. open_device_session locks the connection,
 * checks it, releases the pending note and passes the held lock on inside a DeviceSession.
 */
#include "frame.hpp"

#include <exception>

#include <fmt/format.h>

#include "connection_commands.hpp"

namespace velmar::commands {

std::string unknown_patch_id(std::uint32_t id) { return fmt::format("Unknown patch id {}", id); }

// Keys are written in the order they are assigned here and in the writers below, so moving a line
// changes the text of the answer.
Json to_json(const ReadResult& r) {
  Json j = Json::object();
  j["patches"] = to_json(r.patches);
  j["complete"] = r.complete;
  return j;
}

Json to_json(const WriteResult& r) {
  Json j = Json::object();
  j["backupPath"] = r.backupPath;
  j["written"] = to_json(r.written);
  return j;
}

Json to_json(const RenameResult& r) {
  Json j = Json::object();
  j["backupPath"] = r.backupPath ? Json(*r.backupPath) : Json(nullptr);
  j["patches"] = to_json(r.patches);
  return j;
}

Json to_json(const LoadResult& r) {
  Json j = Json::object();
  j["patches"] = to_json(r.patches);
  j["skipped"] = r.skipped;
  j["stray_bytes"] = r.stray_bytes;
  return j;
}

Json to_json(const Progress& p) {
  Json j = Json::object();
  j["label"] = p.label;
  j["done"] = p.done;
  j["total"] = p.total;
  return j;
}

Progress make_progress(std::string_view verb, Location slot, const Program& program,
                       std::uint64_t done, std::uint64_t total) {
  return Progress{
      fmt::format("{} {} {}", verb, core::fmt_location(slot), core::program_name(program)), done,
      total};
}

void emit_progress(AppHandle& app, const Progress& progress) {
  (void)app.emit("progress", to_json(progress));
}

void run_blocking(AppHandle& app, Responder responder, std::function<Answer()> body) {
  // The job takes its own copy of the responder, so the outer one is still there to reject the
  // call if the hand-over to the pool throws.
  auto job = [responder, body = std::move(body)] {
    try {
      // The trial dump has to come before the answer is given: a string that is not valid UTF-8
      // throws there, while the call can still be rejected.
      Answer answer = body();
      // The shell writes the answer as compact JSON; a value it can't write fails the call here.
      if (answer) (void)answer->dump();
      responder.answer(std::move(answer));
    } catch (const std::exception& e) {
      responder.reject(e.what());
    } catch (...) {
      responder.reject("the blocking task stopped by an unknown failure");
    }
  };
  try {
    app.spawn_blocking(std::move(job));
  } catch (const std::exception& e) {
    responder.reject(e.what());
  }
}

tl::expected<DeviceSession, std::string> open_device_session(AppState& state) {
  auto guard = state.connection.lock();
  if (!guard->has_value()) return tl::make_unexpected(std::string(NOT_CONNECTED));
  if (auto checked = recheck_connection(state, *guard); !checked) {
    return tl::make_unexpected(std::move(checked.error()));
  }
  // Reached only with a connection that passed the check, so either failure above leaves the note
  // pending.
  release_pending_note(state, **guard);
  // Moving the guard keeps the lock held without a gap until the session is destroyed.
  return DeviceSession(std::move(guard));
}

Answer cancel_command(AppHandle& app, const Json&) { return cancel(app_state(app)); }

}  // namespace velmar::commands

namespace velmar::args {

Read<commands::WriteRequest> Reader<commands::WriteRequest>::read(const Json& v) {
  return read_record(v, "WriteRequest", field("id", &commands::WriteRequest::id),
                     field("target", &commands::WriteRequest::target));
}

Read<commands::RenameRequest> Reader<commands::RenameRequest>::read(const Json& v) {
  return read_record(v, "RenameRequest", field("id", &commands::RenameRequest::id),
                     field("name", &commands::RenameRequest::name));
}

Read<commands::NewLocation> Reader<commands::NewLocation>::read(const Json& v) {
  return read_record(v, "NewLocation", field("id", &commands::NewLocation::id),
                     field("location", &commands::NewLocation::location));
}

}  // namespace velmar::args
