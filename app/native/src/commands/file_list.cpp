/*
 * Turns SysEx files into library entries of File origin and writes chosen entries back out as
 * files. Loading runs import_syx first, which reads and splits the file without touching shared
 * state, and then registers the programs in file order. Saving goes the other way: ids are looked
 * up, become dump messages and go to write_syx_file. The library in the application state is
 * shared, and the functions that use it take its lock themselves. The command functions at the end
 * read the JSON arguments, call these functions and turn the result into an answer.
 */
#include "file_list.hpp"

#include <algorithm>
#include <cctype>
#include <set>
#include <variant>

#include <fmt/format.h>

#include "args.hpp"
#include "file_io.hpp"
#include "syx_files.hpp"
#include "velmar/core/name_tidy.hpp"
#include "velmar/core/syx.hpp"

namespace velmar::commands {

namespace fs = std::filesystem;

namespace {

// The message that saves one library entry: a program dump at its slot, else an edit-buffer dump.
struct EntryDump {
  // Empty for an entry without a slot. Saving one file per entry also needs this and the program
  // to form the file name, while saving to a single file uses only the message.
  std::optional<Location> location;
  core::SysexMessage message;
  Program program;
};

// Must be called with the library locked, as it reads the entry in place. The program is copied
// into the result, so that can be used after the lock is released.
tl::expected<EntryDump, std::string> dump_for_id(const ProgramLibrary& library, std::uint32_t id) {
  auto it = library.entries.find(id);
  if (it == library.entries.end()) return tl::make_unexpected(unknown_patch_id(id));
  const LibraryEntry& entry = it->second;
  EntryDump d{entry.location, core::EditBufferDump{*entry.program}, *entry.program};
  // The message starts as an edit-buffer dump, which has no slot, and is replaced when the entry
  // has a bank and program number to put in it.
  if (entry.location) {
    d.message = core::ProgramDump{entry.location->bank, entry.location->program, *entry.program};
  }
  return d;
}

// Keeps the order of the ids, and an id given twice gives two dumps. The first unknown id fails
// the whole call, so the caller gets all dumps or none.
tl::expected<std::vector<EntryDump>, std::string> dumps_for_ids(
    const ProgramLibrary& library, std::span<const std::uint32_t> ids) {
  std::vector<EntryDump> dumps;
  dumps.reserve(ids.size());
  for (std::uint32_t id : ids) {
    auto d = dump_for_id(library, id);
    if (!d) return tl::make_unexpected(std::move(d.error()));
    dumps.push_back(std::move(*d));
  }
  return dumps;
}

tl::expected<LoadResult, std::string> load(AppState& state, const fs::path& path,
                                           bool replace_list) {
  auto imported = import_syx(path);  // before the lock: a bad file changes nothing
  if (!imported) return tl::make_unexpected(std::move(imported.error()));
  LoadResult result;
  result.skipped = imported->skipped;
  result.stray_bytes = imported->stray_bytes;
  auto library = state.library.lock();
  // Reached only after a successful import, so opening an unreadable file, or one without
  // programs, keeps the old list. Dropping and registering share one lock, so nobody else who
  // takes it sees a half-replaced list.
  if (replace_list) drop_file_entries(*library);
  for (auto& [location, program] : imported->programs) {
    result.patches.push_back(
        register_program(*library, EntryOrigin::File, location, std::move(program)));
  }
  return result;
}

// ASCII only: export names hold nothing else. Windows compares file names ignoring case.
std::string fold_case(std::string_view name) {
  std::string out(name);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can hold.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `name` ends in ".syx"; the n-th use gets "-n" before the extension.
std::string unused_name(const std::string& name, const std::set<std::string>& used) {
  // The set holds folded names, so the lookup has to fold as well, while the returned name keeps
  // its own case.
  if (!used.contains(fold_case(name))) return name;
  const std::string stem = name.substr(0, name.size() - 4);
  // Counting starts at 2 because the plain name was the first use. For "Pad.syx", "pad.syx" and
  // "PAD.syx" in turn the results are "Pad.syx", "pad-2.syx" and "PAD-3.syx": the last finds
  // "pad-2.syx" taken too.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = fmt::format("{}-{}.syx", stem, n);
    if (!used.contains(fold_case(candidate))) return candidate;
  }
}

}  // namespace

tl::expected<ImportedPrograms, std::string> import_syx(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return tl::make_unexpected(fs_error("Reading", path, bytes.error()));
  ImportedPrograms imported;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes->data());
  // A view of the bytes just read, not a copy, so the string must stay alive while the file is
  // being split.
  const std::span<const std::uint8_t> file(data, bytes->size());
  auto split = core::split_syx_with_outside(file);
  // Saving the list over this file would lose these bytes, so the UI is told of them.
  imported.stray_bytes = split.outside;
  for (auto& item : split.items) {
    auto* parsed = std::get_if<core::SyxParsed>(&item);
    // Only the two kinds of program dump reach a continue. A parsed message of another kind and an
    // item that did not parse both fall through to the skipped count. One program dump, one
    // edit-buffer dump and one other message give two programs and one skipped.
    if (parsed) {
      if (auto* dump = std::get_if<core::ProgramDump>(&parsed->message)) {
        imported.programs.emplace_back(dump->location(), dump->data);
        continue;
      }
      if (auto* edit = std::get_if<core::EditBufferDump>(&parsed->message)) {
        imported.programs.emplace_back(std::nullopt, edit->data);
        continue;
      }
    }
    ++imported.skipped;
  }
  // Success therefore means at least one program. An empty file ends here as well, with this
  // message instead of an empty list.
  if (imported.programs.empty()) {
    return tl::make_unexpected(
        fmt::format("No Prophet 12 programs found in {}", display_path(path)));
  }
  return imported;
}

tl::expected<LoadResult, std::string> add_syx(AppState& state, const fs::path& path) {
  return load(state, path, false);
}

tl::expected<LoadResult, std::string> open_syx(AppState& state, const fs::path& path) {
  return load(state, path, true);
}

tl::expected<void, std::string> save_syx(AppState& state, std::span<const std::uint32_t> ids,
                                         const fs::path& path) {
  std::vector<core::SysexMessage> messages;
  {
    // The inner block releases the lock before the file is written, so other users of the library
    // do not wait for the disk. An unknown id returns from here, before the file at the path is
    // touched.
    auto library = state.library.lock();
    auto dumps = dumps_for_ids(*library, ids);
    if (!dumps) return tl::make_unexpected(std::move(dumps.error()));
    messages.reserve(dumps->size());
    for (auto& d : *dumps) messages.push_back(std::move(d.message));
  }
  return write_syx_file(path, messages);
}

tl::expected<void, std::string> save_syx_split(AppState& state,
                                               std::span<const std::uint32_t> ids,
                                               const fs::path& dir) {
  auto library = state.library.lock();
  auto dumps = dumps_for_ids(*library, ids);
  if (!dumps) return tl::make_unexpected(std::move(dumps.error()));
  // Knows only the names given out in this call, in folded form. Files already in the folder are
  // not looked at here.
  std::set<std::string> used;
  for (const auto& d : *dumps) {
    const std::string name = unused_name(core::export_file_name(d.location, d.program), used);
    used.insert(fold_case(name));
    // Each file holds a single message. The first failed write ends the call, and files written
    // before it stay.
    if (auto written = write_syx_file(dir / name, std::span(&d.message, 1)); !written) {
      return written;
    }
  }
  return {};
}

tl::expected<std::vector<PatchSummary>, std::string> copy_to_file(
    AppState& state, std::span<const std::uint32_t> ids) {
  auto library = state.library.lock();
  // The programs are copied out before any is registered, so an unknown id fails the call with
  // nothing added, and registering cannot disturb the lookups.
  std::vector<std::pair<std::optional<Location>, Program>> copies;
  copies.reserve(ids.size());
  for (std::uint32_t id : ids) {
    auto it = library->entries.find(id);
    if (it == library->entries.end()) return tl::make_unexpected(unknown_patch_id(id));
    copies.emplace_back(it->second.location, *it->second.program);
  }
  std::vector<PatchSummary> summaries;
  summaries.reserve(copies.size());
  for (auto& [location, program] : copies) {
    // The copy keeps the slot of its source but always gets File origin and its own entry,
    // wherever the source came from. An id given twice is copied twice.
    summaries.push_back(register_program(*library, EntryOrigin::File, location, program));
  }
  return summaries;
}

void remove_from_file(AppState& state, std::span<const std::uint32_t> ids) {
  // The lock is a temporary that lives to the end of this statement, so it covers the whole
  // removal.
  remove_file_entries(*state.library.lock(), ids);
}

tl::expected<std::vector<PatchSummary>, std::string> set_file_locations(
    AppState& state, std::span<const NewLocation> changes) {
  auto library = state.library.lock();
  // All texts are parsed before any entry is touched, and the results stay in the order of the
  // changes so that the last loop can pair them by index.
  std::vector<Location> locations;
  locations.reserve(changes.size());
  for (const auto& change : changes) {
    auto location = core::parse_location(change.location);
    if (!location) return tl::make_unexpected(location.error().message());
    locations.push_back(*location);
  }
  // Every id is checked before the first change, so a refused call changes nothing.
  for (const auto& change : changes) {
    auto it = library->entries.find(change.id);
    if (it == library->entries.end() || it->second.origin != EntryOrigin::File) {
      return tl::make_unexpected(fmt::format("Patch {} is not in the File pane", change.id));
    }
  }
  std::vector<PatchSummary> summaries;
  summaries.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    // The lookup cannot fail, as the id was found above under the same lock. If an id occurs twice
    // the later location wins, and each change still gets its own summary.
    LibraryEntry& entry = library->entries.at(changes[i].id);
    entry.location = locations[i];
    summaries.push_back(summarize_program(changes[i].id, entry.location, *entry.program));
  }
  return summaries;
}

std::vector<std::string> cleanify_names(std::span<const std::string> names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const auto& name : names) out.push_back(core::cleanify_name(name));
  return out;
}

// ---- the commands as the dispatcher calls them ----

Answer add_syx_command(AppHandle& app, const Json& args) {
  args::ArgReader r("add_syx", args);
  auto path = r.get<fs::path>("path");
  if (!path) return tl::make_unexpected(path.error());
  return to_answer(add_syx(app_state(app), *path));
}

Answer open_syx_command(AppHandle& app, const Json& args) {
  args::ArgReader r("open_syx", args);
  auto path = r.get<fs::path>("path");
  if (!path) return tl::make_unexpected(path.error());
  return to_answer(open_syx(app_state(app), *path));
}

Answer close_file_command(AppHandle& app, const Json&) { return close_file(app_state(app)); }

Answer copy_to_file_command(AppHandle& app, const Json& args) {
  args::ArgReader r("copy_to_file", args);
  auto ids = r.get<std::vector<std::uint32_t>>("ids");
  if (!ids) return tl::make_unexpected(ids.error());
  return to_answer(copy_to_file(app_state(app), *ids));
}

Answer remove_from_file_command(AppHandle& app, const Json& args) {
  args::ArgReader r("remove_from_file", args);
  auto ids = r.get<std::vector<std::uint32_t>>("ids");
  if (!ids) return tl::make_unexpected(ids.error());
  remove_from_file(app_state(app), *ids);
  // There is nothing to report back, so the answer is a JSON null.
  return Json(nullptr);
}

Answer set_file_locations_command(AppHandle& app, const Json& args) {
  args::ArgReader r("set_file_locations", args);
  auto changes = r.get<std::vector<NewLocation>>("changes");
  if (!changes) return tl::make_unexpected(changes.error());
  return to_answer(set_file_locations(app_state(app), *changes));
}

Answer save_syx_command(AppHandle& app, const Json& args) {
  args::ArgReader r("save_syx", args);
  // Arguments are read one at a time and the first bad one is answered. With both wrong, the
  // caller hears about the ids only.
  auto ids = r.get<std::vector<std::uint32_t>>("ids");
  if (!ids) return tl::make_unexpected(ids.error());
  auto path = r.get<fs::path>("path");
  if (!path) return tl::make_unexpected(path.error());
  return to_answer(save_syx(app_state(app), *ids, *path));
}

Answer save_syx_split_command(AppHandle& app, const Json& args) {
  args::ArgReader r("save_syx_split", args);
  auto ids = r.get<std::vector<std::uint32_t>>("ids");
  if (!ids) return tl::make_unexpected(ids.error());
  auto dir = r.get<fs::path>("dir");
  if (!dir) return tl::make_unexpected(dir.error());
  return to_answer(save_syx_split(app_state(app), *ids, *dir));
}

// Works on the given names alone and needs no application state, so the handle stays unnamed.
Answer cleanify_names_command(AppHandle&, const Json& args) {
  args::ArgReader r("cleanify_names", args);
  auto names = r.get<std::vector<std::string>>("names");
  if (!names) return tl::make_unexpected(names.error());
  return Json(cleanify_names(*names));
}

}  // namespace velmar::commands
