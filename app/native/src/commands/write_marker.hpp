#pragma once
// A note on disk, in the data folder, that a guarded write is sending programs: a write that
// never ended (the program killed, the machine gone down) is noticed at the next start, with
// the slots it was writing and the restore point that holds what they held before. So is one
// that failed while the program was leaving after a termination signal, which no one saw.
//
// The writing program holds a lock on a file beside the note for the whole write: another
// program started on the same folders leaves a note alone while its owner still runs.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "file_lock.hpp"
#include "invocation.hpp"
#include "state.hpp"

namespace velmar::commands {

inline constexpr std::string_view WRITE_MARKER_FILE = "unfinished-write.json";
// Beside the note; it stays, empty, once made.
inline constexpr std::string_view WRITE_MARKER_LOCK_FILE = "unfinished-write.lock";

struct UnfinishedWrite {
  std::string backupPath;          // display text of the restore point
  std::vector<std::string> slots;  // "U2:01", in slot order
  // The write's failure, without the restore point, when it failed while the program left.
  std::optional<std::string> failure{};
  friend bool operator==(const UnfinishedWrite&, const UnfinishedWrite&) = default;
};

// {"backupPath":"..","slots":[..]}, with "failure":".." after them when there is one.
Json to_json(const UnfinishedWrite& w);

// Placed, with the lock taken, before the first program is sent, and removed when it goes out of
// scope, whatever the way out, unless the write failed while the program leaves. The note is a
// courtesy: when it can't be written, or another program's write holds the lock, the write goes
// on without one (the restore point is what guards the sounds), and then there is nothing to
// remove.
class WriteMarker {
 public:
  WriteMarker(const AppHandle& app, const UnfinishedWrite& write);
  ~WriteMarker();
  WriteMarker(const WriteMarker&) = delete;
  WriteMarker& operator=(const WriteMarker&) = delete;

  bool placed() const { return path_.has_value(); }
  // The write ended in `failure` (without the restore point): should the program be leaving
  // then, the note stays, telling it.
  void failed(std::string_view failure) { failure_ = std::string(failure); }

 private:
  AppState& state_;
  UnfinishedWrite write_;
  std::optional<std::string> failure_;
  std::optional<FileLock> lock_;
  std::optional<std::filesystem::path> path_;
};

// A termination signal came: the program leaves once the writes under way have ended, and a
// write that fails from now on leaves its note for the next start. Answers whether a write is
// under way.
bool leave_after_writes(AppState& state);

// The write that a run of the program left unfinished, or that failed while it left, told once:
// the note is removed as it is read. None when there is no note, or one that can't be read, and
// none while a guarded write runs, in this program or another (the note is then that write's
// own), which leaves the note alone.
std::optional<UnfinishedWrite> take_unfinished_write(const AppHandle& app);

// Command `interrupted_write`: take_unfinished_write as {"backupPath","slots"}, or null.
Answer interrupted_write_command(AppHandle& app, const Json& args);

}  // namespace velmar::commands
