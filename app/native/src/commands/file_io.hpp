#pragma once
// Whole-file reads and safe whole-file writes, and the error texts of failed file operations.

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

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

tl::expected<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// The local time as "YYYYMMDD-HHMMSS", the stamp in the names of restore points and of
// damaged files moved aside.
std::string local_time_stamp(std::time_t when);

// Flushes a folder's entries to disk (best effort), e.g. after creating a file or folder in it.
void sync_folder(const std::filesystem::path& folder);

// Renames `from` to `to` only when nothing has that name (EEXIST otherwise), with no window in
// which an existing file could be replaced.
tl::expected<void, std::error_code> rename_without_replacing(const std::filesystem::path& from,
                                                             const std::filesystem::path& to);

struct AtomicWrite {
  // Replace an existing target (true), or fail with EEXIST when one exists (false).
  bool replace = true;
  // The temporary file's name in the target's folder; by default a unique hidden name.
  std::optional<std::string> temp_name;
};

// Writes `bytes` to a temporary file beside `target`, flushes it to disk and renames it into
// place, so the target holds either its old or its new contents, never a part. On any failure
// (a full disk included) the temporary file is removed and the target is left as it was.
tl::expected<void, std::error_code> write_file_atomic(const std::filesystem::path& target,
                                                      std::string_view bytes,
                                                      const AtomicWrite& how = {});

}  // namespace velmar
