#include "file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#endif

#include <atomic>
#include <cerrno>

#include <fmt/format.h>

#include "velmar/core/text.hpp"

namespace velmar {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

std::string os_error_text(const std::error_code& ec) {
  return fmt::format("{} (os error {})", ec.message(), ec.value());
}

std::string fs_error(std::string_view verb, const std::filesystem::path& path,
                     const std::error_code& ec) {
  return fmt::format("{} {}: {}", verb, display_path(path), os_error_text(ec));
}

std::string display_path(const std::filesystem::path& path) {
  return text::to_valid_utf8(path.string());
}

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

tl::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. Only regular files are read
  // after that, so no FIFO, socket or device can stall the caller or feed it without end.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return tl::make_unexpected(last_error());
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    auto err = last_error();
    ::close(fd);
    return tl::make_unexpected(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return tl::make_unexpected(std::make_error_code(
        S_ISDIR(st.st_mode) ? std::errc::is_a_directory : std::errc::invalid_argument));
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      auto err = last_error();
      ::close(fd);
      return tl::make_unexpected(err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

tl::expected<void, std::error_code> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return tl::make_unexpected(last_error());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

tl::expected<void, std::error_code> write_and_flush(int fd, std::string_view bytes) {
  if (auto w = write_all(fd, bytes); !w) return w;
  if (::fsync(fd) != 0) return tl::make_unexpected(last_error());
  return {};
}

// Short and independent of the target's name, so a target name near the length limit still works.
std::string unique_temp_name() {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".velmar-{}-{}.tmp", ::getpid(), counter++);
}

const char* folder_arg(const std::filesystem::path& folder) {
  return folder.empty() ? "." : folder.c_str();
}

// renameat2 without RENAME_NOREPLACE support, or link on a file system without hard links.
// EPERM counts only for link: that is how FAT says it has no hard links, while from a rename it
// means the folder refuses (append-only, immutable).
bool rename_unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP;
}
bool link_unsupported(int err) { return rename_unsupported(err) || err == EPERM; }

// Whether O_TMPFILE is missing (old kernel, or a file system without it).
bool unnamed_unsupported(int err) {
  return err == EISDIR || err == EOPNOTSUPP || err == ENOTSUP || err == EINVAL || err == ENOSYS;
}

// A file of the folder given its name, without any name of its own until then; closing it
// without naming it leaves nothing behind. Nothing when the system offers no such files.
std::optional<tl::expected<void, std::error_code>> write_unnamed(
    const std::filesystem::path& folder, const std::filesystem::path& target,
    std::string_view bytes) {
#ifdef O_TMPFILE
  int fd = ::open(folder_arg(folder), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (unnamed_unsupported(errno)) return std::nullopt;
    return tl::make_unexpected(last_error());
  }
  auto done = [&](tl::expected<void, std::error_code> r) {
    ::close(fd);
    return r;
  };
  if (auto w = write_and_flush(fd, bytes); !w) return done(w);
  // linkat never replaces: an existing name, links included, fails with EEXIST.
  const std::string self = fmt::format("/proc/self/fd/{}", fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return done({});
  }
  if (errno != ENOENT) return done(tl::make_unexpected(last_error()));
  // No /proc: the direct form needs a privilege most users lack.
  if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) return done({});
  if (errno != ENOENT && errno != EPERM) return done(tl::make_unexpected(last_error()));
  ::close(fd);
  return std::nullopt;
#else
  (void)folder;
  (void)target;
  (void)bytes;
  return std::nullopt;
#endif
}

}  // namespace

bool folder_forbids_removal(const std::filesystem::path& folder) {
#if defined(FS_IOC_GETFLAGS) && defined(FS_APPEND_FL) && defined(FS_IMMUTABLE_FL)
  int fd = ::open(folder_arg(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;  // the kernel reads and writes an int, whatever the request's declared type
  const bool got = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  ::close(fd);
  return got && (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
#else
  (void)folder;
  return false;
#endif
}

std::string local_time_stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, n);
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder_arg(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: what it flushes has already happened
  ::close(fd);
}

tl::expected<std::vector<std::filesystem::path>, std::error_code> create_folders(
    const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  // The missing levels, innermost first.
  std::vector<fs::path> missing;
  std::error_code ec;
  for (fs::path p = folder; !p.empty(); p = p.parent_path()) {
    if (fs::exists(fs::symlink_status(p, ec))) break;
    missing.push_back(p);
    if (p == p.parent_path()) break;
  }
  std::vector<fs::path> created;
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (fs::create_directory(*it, ec)) {
      // The new folder's entry must reach the disk, or everything below it could vanish with it.
      sync_folder(it->parent_path());
      created.push_back(*it);
    } else if (ec) {
      return tl::make_unexpected(ec);
    }
  }
  if (!fs::is_directory(folder, ec)) {
    return tl::make_unexpected(ec ? ec : std::make_error_code(std::errc::not_a_directory));
  }
  return created;
}

// File systems differ in what they offer, so try in turn.
tl::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (!rename_unsupported(errno)) return tl::make_unexpected(last_error());
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    // Both names now hold the file; one too many unless the old one goes.
    if (::unlink(from.c_str()) != 0 && errno != ENOENT) return tl::make_unexpected(last_error());
    return {};
  }
  if (!link_unsupported(errno)) return tl::make_unexpected(last_error());
  // No hard links (FAT, exFAT): claim the name with an exclusive create, then rename over our own
  // empty placeholder.
  int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return tl::make_unexpected(last_error());
  ::close(fd);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(to.c_str());
    return tl::make_unexpected(ec);
  }
  return {};
}

tl::expected<std::filesystem::path, std::error_code> final_link_target(
    const std::filesystem::path& path) {
  // As many links as the kernel follows in one lookup before it gives up with ELOOP.
  constexpr int max_links = 40;
  std::filesystem::path p = path;
  for (int links = 0;; ++links) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno == ENOENT) return p;  // nothing there yet: the name to create
      return tl::make_unexpected(last_error());
    }
    if (!S_ISLNK(st.st_mode)) return p;
    if (links == max_links) {
      return tl::make_unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
    }
    // st_size is only a hint (some file systems give 0); grow until the text fits.
    std::string text(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256, '\0');
    for (;;) {
      ssize_t n = ::readlink(p.c_str(), text.data(), text.size());
      if (n < 0) return tl::make_unexpected(last_error());
      if (static_cast<std::size_t>(n) < text.size()) {
        text.resize(static_cast<std::size_t>(n));
        break;
      }
      text.resize(text.size() * 2);
    }
    std::filesystem::path next(text);
    p = next.is_absolute() ? next : p.parent_path() / next;
  }
}

tl::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& given,
                                                      std::string_view bytes,
                                                      const AtomicWrite& how) {
  // Renaming over a link would put the new file in the link's place and leave the file it
  // names stale, so a replacing write goes to that file, beside it.
  std::filesystem::path target = given;
  if (how.replace) {
    auto resolved = final_link_target(given);
    if (!resolved) return tl::make_unexpected(resolved.error());
    target = std::move(*resolved);
  }
  const auto folder = target.parent_path();
  // A fixed temporary name is ours only where the caller put it: in the folder a link leads to,
  // a file of that name may be anyone's.
  const std::optional<std::string> temp_name = target == given ? how.temp_name : std::nullopt;

  // A folder that lets names be added but never removed (chattr +a, +i) would keep any
  // temporary name for ever, so there the file is only ever named once, as the target.
  const bool keeps_names = folder_forbids_removal(folder);
  if (keeps_names || (!how.replace && !temp_name)) {
    if (auto unnamed = write_unnamed(folder, target, bytes)) {
      if (*unnamed) sync_folder(folder);
      // What exists there could not be replaced without removing its name.
      if (!*unnamed && keeps_names && how.replace && unnamed->error().value() == EEXIST) {
        return tl::make_unexpected(std::make_error_code(std::errc::operation_not_permitted));
      }
      return *unnamed;
    }
  }
  if (keeps_names) {
    return tl::make_unexpected(std::make_error_code(std::errc::operation_not_permitted));
  }

  const auto temp = folder / (temp_name ? *temp_name : unique_temp_name());

  // O_EXCL: never write through a link or into a file someone else made.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && temp_name) {
    // A fixed temporary name left behind by an earlier crash: it is ours to replace.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd < 0) return tl::make_unexpected(last_error());

  auto fail = [&](std::error_code ec) -> tl::expected<void, std::error_code> {
    ::unlink(temp.c_str());
    return tl::make_unexpected(ec);
  };

  if (how.replace) {
    // The new file takes the permissions of the one it replaces, so a private file stays
    // private.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(fd, old.st_mode & 0777) != 0) {
      auto ec = last_error();
      ::close(fd);
      return fail(ec);
    }
  }
  if (auto w = write_and_flush(fd, bytes); !w) {
    ::close(fd);
    return fail(w.error());
  }
  if (::close(fd) != 0) return fail(last_error());

  if (how.replace) {
    if (::rename(temp.c_str(), target.c_str()) != 0) return fail(last_error());
  } else {
    if (auto moved = rename_without_replacing(temp, target); !moved) return fail(moved.error());
  }
  sync_folder(folder);
  return {};
}

}  // namespace velmar
