#pragma once
// An advisory lock on a file, let go of when its holder ends, however it ends (the system drops
// it with the process): what tells a running program's files from those of one that is gone.
// The one place that knows how the system locks files (flock on POSIX).

#include <filesystem>
#include <optional>

namespace velmar::commands {

class FileLock {
 public:
  // The lock on `path`, which is created when missing; none while another holder has it, in
  // this process or another, or when the file can't be opened. Never waits.
  static std::optional<FileLock> try_take(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

 private:
  explicit FileLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace velmar::commands
