/*
 * Converts between SysEx messages and .syx files. Writing encodes the messages in memory, makes
 * the parent folder and then hands the bytes to an atomic write; reading loads the whole file,
 * splits it and keeps the program dumps by slot. Failures come back as text naming the step and
 * the path.
 */
#include "syx_files.hpp"

#include <system_error>
#include <variant>

#include "file_io.hpp"
#include "velmar/core/syx.hpp"

namespace velmar::commands {

namespace fs = std::filesystem;

std::string encode_syx(std::span<const core::SysexMessage> messages) {
  std::string bytes;
  for (const auto& message : messages) {
    const core::Bytes encoded = core::encode_message(message);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

tl::expected<void, std::string> write_syx_file(const fs::path& path,
                                               std::span<const core::SysexMessage> messages) {
  // A bare name such as out.syx has an empty parent, so there is no folder to create.
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    if (auto made = create_folders(parent); !made) {
      return tl::make_unexpected(fs_error("Creating", parent, made.error()));
    }
  }
  if (auto written = write_file_atomic(path, encode_syx(messages)); !written) {
    return tl::make_unexpected(fs_error("Writing", path, written.error()));
  }
  return {};
}

tl::expected<SlotPrograms, std::string> read_syx_programs(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return tl::make_unexpected(fs_error("Reading", path, bytes.error()));
  // Points into the buffer that bytes owns, which must stay alive and unchanged during the split.
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  SlotPrograms programs;
  for (const auto& item : core::split_syx(std::span<const std::uint8_t>(data, bytes->size()))) {
    const auto* parsed = std::get_if<core::SyxParsed>(&item);
    if (!parsed) continue;
    if (const auto* dump = std::get_if<core::ProgramDump>(&parsed->message)) {
      // Assigning lets a later dump of the slot win; a plain insert would keep the first.
      programs.insert_or_assign(dump->location(), dump->data);
    }
  }
  return programs;
}

}  // namespace velmar::commands
