#pragma once
// A folder marked append-only (chattr +a) or immutable (chattr +i) for the object's life. An
// append-only folder takes new names but lets none be removed or renamed; an immutable one takes
// no change at all, not even from root, which permissions never stop. Not every file system and
// not every user can do this: check active().

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace velmar::testing {

class FolderFlag {
 public:
  FolderFlag(const std::filesystem::path& folder, int flag)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), flag_(flag) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= flag_;
    active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~FolderFlag() {
    int flags = 0;
    if (active_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~flag_;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFlag(const FolderFlag&) = delete;
  FolderFlag& operator=(const FolderFlag&) = delete;

  bool active() const { return active_; }

 private:
  int fd_ = -1;
  int flag_ = 0;
  bool active_ = false;
};

struct AppendOnlyFolder : FolderFlag {
  explicit AppendOnlyFolder(const std::filesystem::path& folder)
      : FolderFlag(folder, FS_APPEND_FL) {}
};

struct ImmutableFolder : FolderFlag {
  explicit ImmutableFolder(const std::filesystem::path& folder)
      : FolderFlag(folder, FS_IMMUTABLE_FL) {}
};

}  // namespace velmar::testing
