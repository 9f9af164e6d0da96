#pragma once
// A folder marked append-only (chattr +a) for the object's life: names can be added to it, but
// none removed or renamed. Not every file system and not every user can do this: check active().

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

namespace velmar::testing {

class AppendOnlyFolder {
 public:
  explicit AppendOnlyFolder(const std::filesystem::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    int flags = 0;
    if (fd_ < 0 || ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) != 0) return;
    flags |= FS_APPEND_FL;
    active_ = ::ioctl(fd_, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ~AppendOnlyFolder() {
    int flags = 0;
    if (active_ && ::ioctl(fd_, FS_IOC_GETFLAGS, &flags) == 0) {
      flags &= ~FS_APPEND_FL;
      ::ioctl(fd_, FS_IOC_SETFLAGS, &flags);
    }
    if (fd_ >= 0) ::close(fd_);
  }
  AppendOnlyFolder(const AppendOnlyFolder&) = delete;
  AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

  bool active() const { return active_; }

 private:
  int fd_ = -1;
  bool active_ = false;
};

}  // namespace velmar::testing
