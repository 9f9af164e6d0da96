#include "file_io.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "velmar/core/text.hpp"

namespace velmar {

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
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return tl::make_unexpected(std::make_error_code(std::errc::is_a_directory));
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return tl::make_unexpected(std::error_code(errno, std::system_category()));
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::error_code err(errno, std::system_category());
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

std::error_code last_error() { return {errno, std::system_category()}; }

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


// Short and independent of the target's name, so a target name near the length limit still works.
std::string unique_temp_name() {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".velmar-{}-{}.tmp", ::getpid(), counter++);
}

bool unsupported(int err) {
  return err == EINVAL || err == ENOSYS || err == ENOTSUP || err == EOPNOTSUPP || err == EPERM;
}

}  // namespace

std::string local_time_stamp(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buf[32];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return std::string(buf, n);
}

void sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);  // best effort: what it flushes has already happened
  ::close(fd);
}

// File systems differ in what they offer, so try in turn.
tl::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                             const std::filesystem::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return {};
  }
  if (!unsupported(errno)) return tl::make_unexpected(last_error());
#endif
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return {};
  }
  if (!unsupported(errno)) return tl::make_unexpected(last_error());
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

tl::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const AtomicWrite& how) {
  const auto folder = target.parent_path();
  const auto temp = folder / (how.temp_name ? *how.temp_name : unique_temp_name());

  // O_EXCL: never write through a link or into a file someone else made.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0 && errno == EEXIST && how.temp_name) {
    // A fixed temporary name left behind by an earlier crash: it is ours to replace.
    ::unlink(temp.c_str());
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  }
  if (fd < 0) return tl::make_unexpected(last_error());

  auto fail = [&](std::error_code ec) -> tl::expected<void, std::error_code> {
    ::unlink(temp.c_str());
    return tl::make_unexpected(ec);
  };

  if (auto w = write_all(fd, bytes); !w) {
    ::close(fd);
    return fail(w.error());
  }
  if (::fsync(fd) != 0) {
    auto ec = last_error();
    ::close(fd);
    return fail(ec);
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
