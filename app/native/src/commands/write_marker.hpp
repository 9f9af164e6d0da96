#pragma once
// A note on disk, in the data folder, that a guarded write is sending programs: a write that
// never ended (the program killed, the machine gone down) is noticed at the next start, with
// the slots it was writing and the restore point that holds what they held before.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "invocation.hpp"

namespace velmar::commands {

inline constexpr std::string_view WRITE_MARKER_FILE = "unfinished-write.json";

struct UnfinishedWrite {
  std::string backupPath;          // display text of the restore point
  std::vector<std::string> slots;  // "U2:01", in slot order
  friend bool operator==(const UnfinishedWrite&, const UnfinishedWrite&) = default;
};

Json to_json(const UnfinishedWrite& w);  // {"backupPath":"..","slots":[..]}

// Placed before the first program is sent and removed when it goes out of scope, whatever the
// way out. The note is a courtesy: when it can't be written the write goes on (the restore point
// is what guards the sounds), and then there is nothing to remove.
class WriteMarker {
 public:
  WriteMarker(const AppHandle& app, const UnfinishedWrite& write);
  ~WriteMarker();
  WriteMarker(const WriteMarker&) = delete;
  WriteMarker& operator=(const WriteMarker&) = delete;

  bool placed() const { return path_.has_value(); }

 private:
  std::optional<std::filesystem::path> path_;
};

// The write that a run of the program left unfinished, told once: the note is removed as it is
// read. None when there is no note, or one that can't be read, and none while a guarded write
// runs (the note is then its own), which leaves the note alone.
std::optional<UnfinishedWrite> take_unfinished_write(const AppHandle& app);

// Command `interrupted_write`: take_unfinished_write as {"backupPath","slots"}, or null.
Answer interrupted_write_command(AppHandle& app, const Json& args);

}  // namespace velmar::commands
