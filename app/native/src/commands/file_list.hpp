#pragma once
// The file-list commands: the File entries of the program library, loaded from and saved to
// .syx files. They run on the main thread and never touch the connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

#include "frame.hpp"
#include "state.hpp"

namespace velmar::commands {

struct ImportedPrograms {
  std::vector<std::pair<std::optional<Location>, Program>> programs;  // in file order
  std::uint64_t skipped = 0;  // items that were not programs
  std::uint64_t stray_bytes = 0;  // bytes outside every complete message
};

// Program dumps (with their slot) and edit-buffer dumps (without) of a .syx file, and counts
// of what else it holds.
// "Reading <path>: <error>", or "No Prophet 12 programs found in <path>".
tl::expected<ImportedPrograms, std::string> import_syx(const std::filesystem::path& path);

tl::expected<LoadResult, std::string> add_syx(AppState& state, const std::filesystem::path& path);
// As add_syx, but the loaded programs replace the file list; a failure leaves the list as it was.
tl::expected<LoadResult, std::string> open_syx(AppState& state,
                                             const std::filesystem::path& path);

// One .syx file of the programs in `ids` order: a program dump at the entry's slot, or an
// edit-buffer dump for an entry without one. An unknown id writes nothing.
tl::expected<void, std::string> save_syx(AppState& state, std::span<const std::uint32_t> ids,
                                         const std::filesystem::path& path);

// One file per program in `dir`, named by export_file_name; a name already used by an earlier
// program of the same call gets "-2", "-3", ... before ".syx". Stops at the first failure.
tl::expected<void, std::string> save_syx_split(AppState& state,
                                               std::span<const std::uint32_t> ids,
                                               const std::filesystem::path& dir);

// Copies of the programs (any entry) as new File entries with the same slot, in `ids` order.
tl::expected<std::vector<PatchSummary>, std::string> copy_to_file(
    AppState& state, std::span<const std::uint32_t> ids);

// Drops the File entries among `ids`; never fails.
void remove_from_file(AppState& state, std::span<const std::uint32_t> ids);

// Gives File entries new slots. Every location and every id is checked before anything
// changes: a bad slot answers its parse error, an id that is not a File entry
// "Patch <id> is not in the File pane".
tl::expected<std::vector<PatchSummary>, std::string> set_file_locations(
    AppState& state, std::span<const NewLocation> changes);

std::vector<std::string> cleanify_names(std::span<const std::string> names);

// The commands as the dispatcher calls them: arguments read from the invocation's JSON (an
// argument error names the key and the command), then the body.
Answer add_syx_command(AppHandle& app, const Json& args);
Answer open_syx_command(AppHandle& app, const Json& args);
Answer close_file_command(AppHandle& app, const Json& args);
Answer copy_to_file_command(AppHandle& app, const Json& args);
Answer remove_from_file_command(AppHandle& app, const Json& args);
Answer set_file_locations_command(AppHandle& app, const Json& args);
Answer save_syx_command(AppHandle& app, const Json& args);
Answer save_syx_split_command(AppHandle& app, const Json& args);
Answer cleanify_names_command(AppHandle& app, const Json& args);

}  // namespace velmar::commands
