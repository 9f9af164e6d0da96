#pragma once
// Whole-file reads and safe whole-file writes, and the error texts of failed file operations.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tl/expected.hpp>

namespace velmar {

// "No such file or directory (os error 2)": the system's message and its numeric code.
std::string os_error_text(const std::error_code& ec);

// "<verb> <path>: <os error text>", e.g. "Writing /tmp/a.syx: No space left on device (os error 28)".
std::string fs_error(std::string_view verb, const std::filesystem::path& path,
                     const std::error_code& ec);

// The path as UTF-8 text for messages and JSON; bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

// A path from UTF-8 text (as JSON carries it).
std::filesystem::path path_from_utf8(std::string_view text);

// The whole content of a regular file (links followed). Anything else is refused without
// waiting: a folder with EISDIR, a FIFO, socket or device with EINVAL.
tl::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// The local time as "YYYYMMDD-HHMMSS", the stamp in the names of restore points and of
// damaged files moved aside.
std::string local_time_stamp(std::time_t when);

// Flushes a folder's entries to disk (best effort), e.g. after creating a file or folder in it.
void sync_folder(const std::filesystem::path& folder);

// Creates `folder` and every missing level above it, each new level's entry flushed into its
// parent; answers the levels created, outermost first (none when the folder was there).
tl::expected<std::vector<std::filesystem::path>, std::error_code> create_folders(
    const std::filesystem::path& folder);

// Whether the folder takes new names but lets none be removed or renamed (append-only or
// immutable); false when the system can't tell.
bool folder_forbids_removal(const std::filesystem::path& folder);

// Renames `from` to `to` only when nothing has that name (EEXIST otherwise), with no window in
// which an existing file could be replaced.
tl::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

struct AtomicWrite {
  // Replace an existing target (true), or fail with EEXIST when one exists (false).
  bool replace = true;
  // The temporary file's name in the target's folder; by default a unique hidden name. A file
  // already there under that name counts as a leftover of ours and is replaced. Not used when
  // a link at the target is followed: the folder it leads to may be anyone's.
  std::optional<std::string> temp_name;
};

// The file that `path` finally names when it is a symbolic link, or a chain of them (each
// relative link read from its own folder); `path` itself when it is none. The last name need
// not exist: a dangling link answers the file it would create. A loop, or more links than the
// system follows, gives ELOOP; a part of the way that cannot be looked at, its error.
tl::expected<std::filesystem::path, std::error_code> final_link_target(
    const std::filesystem::path& path);

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it into
// place, so the target holds either its old or its new contents, never a part. On any failure
// (a full disk included) the temporary file is removed and the target is left as it was.
// Without `replace` and a fixed temporary name the file has no name at all until it is linked
// as the target, where the system allows. A replaced file's permission bits carry over to the
// new one; a new file gets 0644 less the umask. When replacing, a link at the target is followed
// to the file it finally names (final_link_target), which is written in its own folder; the
// links stay as they are. Without `replace` a link counts as an existing target. In a folder
// that forbids removing names nothing is named but the target, so replacing fails there with
// EPERM.
tl::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const AtomicWrite& how = {});

}  // namespace velmar
