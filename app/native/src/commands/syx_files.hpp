#pragma once
// Writing SysEx messages as one .syx file, and reading the program dumps of a .syx file.

#include <filesystem>
#include <map>
#include <span>
#include <string>

#include <tl/expected.hpp>

#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::commands {

// The program dumps of a file by slot, in slot order; at most one program per slot.
using SlotPrograms = std::map<core::Location, core::Program>;

// The messages encoded back to back, as a .syx file holds them.
std::string encode_syx(std::span<const core::SysexMessage> messages);

// Encodes the messages back to back into `path`, creating missing parent folders first
// ("Creating <folder>: <error>"). The file is written beside itself, flushed and renamed over
// the target, so a failure ("Writing <path>: <error>") leaves an existing file as it was and no
// partial file behind. An empty list writes an empty file.
tl::expected<void, std::string> write_syx_file(const std::filesystem::path& path,
                                               std::span<const core::SysexMessage> messages);

// Every program dump of the file ("Reading <path>: <error>" when it can't be read); other
// messages and damaged spans are passed over. A later dump of the same slot wins.
tl::expected<SlotPrograms, std::string> read_syx_programs(const std::filesystem::path& path);

}  // namespace velmar::commands
