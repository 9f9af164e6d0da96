#pragma once
// The frame of the device commands: result and argument records, the `progress` event, the
// blocking pool hand-over and the connection session every device operation starts with.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "args.hpp"
#include "invocation.hpp"
#include "state.hpp"

namespace velmar::commands {

inline constexpr std::string_view NOT_CONNECTED = "Not connected to a Prophet 12";

// "Unknown patch id <id>"
std::string unknown_patch_id(std::uint32_t id);

// ---- results ----

struct ReadResult {
  std::vector<PatchSummary> patches;  // the slots read, in slot order
  bool complete = true;               // false when the read stopped on cancel
};

struct WriteResult {
  std::string backupPath;              // display text of the restore point
  std::vector<PatchSummary> written;  // the slots read back, in slot order
};

struct RenameResult {
  std::optional<std::string> backupPath;  // none when no instrument slot took part
  std::vector<PatchSummary> patches;
};

struct LoadResult {
  std::vector<PatchSummary> patches;  // in file order
  std::uint64_t skipped = 0;
  // Bytes of the file outside its complete messages, which the list can't keep either.
  std::uint64_t stray_bytes = 0;
};

Json to_json(const ReadResult& r);    // {"patches":[..],"complete":b}
Json to_json(const WriteResult& r);   // {"backupPath":"..","written":[..]}
Json to_json(const RenameResult& r);  // {"backupPath":".." or null,"patches":[..]}
Json to_json(const LoadResult& r);    // {"patches":[..],"skipped":n,"stray_bytes":n}

// ---- progress ----

struct Progress {
  std::string label;  // "<verb> <slot> <name>"
  std::uint64_t done = 0;  // 1-based within the phase
  std::uint64_t total = 0;

  bool operator==(const Progress&) const = default;
};

Json to_json(const Progress& p);  // {"label":..,"done":..,"total":..}

Progress make_progress(std::string_view verb, Location slot, const Program& program,
                       std::uint64_t done, std::uint64_t total);

// Emits the `progress` event; a failed emit is ignored.
void emit_progress(AppHandle& app, const Progress& progress);

// ---- argument records ----

struct WriteRequest {
  std::uint32_t id = 0;
  std::string target;
};
struct RenameRequest {
  std::uint32_t id = 0;
  std::string name;
};
struct NewLocation {
  std::uint32_t id = 0;
  std::string location;
};

}  // namespace velmar::commands

namespace velmar::args {

// Each from an object ("id" and the text key; other keys ignored) or a two-element array.
template <>
struct Reader<commands::WriteRequest> {
  static Read<commands::WriteRequest> read(const Json& v);
};
template <>
struct Reader<commands::RenameRequest> {
  static Read<commands::RenameRequest> read(const Json& v);
};
template <>
struct Reader<commands::NewLocation> {
  static Read<commands::NewLocation> read(const Json& v);
};

}  // namespace velmar::args

namespace velmar::commands {

// ---- answers ----

// A command body's outcome as the answer of the call: records through their JSON writers, texts
// as JSON strings, nothing as null.
template <class T>
Answer to_answer(tl::expected<T, std::string> result) {
  if (!result) return tl::make_unexpected(std::move(result.error()));
  if constexpr (std::is_void_v<T>) {
    return Json(nullptr);
  } else if constexpr (std::is_same_v<T, Json> || std::is_same_v<T, std::string> ||
                       std::is_same_v<T, std::vector<std::string>>) {
    return Json(std::move(*result));
  } else {
    return to_json(*result);
  }
}

// ---- the blocking pool ----

// Runs `body` on the blocking pool and settles `responder` with what it answers. A body that
// stops by an exception answers its description; an answer that can't be written as JSON
// answers the writer's error. The caller never waits.
void run_blocking(AppHandle& app, Responder responder, std::function<Answer()> body);

// ---- the device session ----

// The connection lock held over a stored connection, for the whole of one device operation.
class DeviceSession {
 public:
  explicit DeviceSession(Locked<std::optional<midi::MidiConnection>>::Guard guard)
      : guard_(std::move(guard)) {}
  midi::MidiConnection& connection() const { return **guard_; }

 private:
  Locked<std::optional<midi::MidiConnection>>::Guard guard_;
};

// Takes the connection lock. With no connection stored it fails with NOT_CONNECTED and does
// nothing else. A connection marked to be checked is opened again and asked who it is first
// (recheck_connection); when that fails, nothing is connected any more and its text is the
// answer. Otherwise it releases the pending audition note and keeps the lock.
tl::expected<DeviceSession, std::string> open_device_session(AppState& state);

// The `cancel` command as the dispatcher calls it: sets the cancel flag, answers null.
Answer cancel_command(AppHandle& app, const Json& args);

}  // namespace velmar::commands
