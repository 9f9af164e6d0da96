/*
 * Names, writes, recognises, lists and deletes the .syx files of the backups folder. A write
 * creates the folder if need be and claims the first free name, while listing and deleting
 * recognise a file by its name, so the names that are built and the names that are parsed must
 * change together. A path that comes in for deletion is first resolved and compared with the
 * folder. No list is kept in memory: the folder is read again for each listing.
 */
#include "restore_points.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "args.hpp"
#include "file_io.hpp"
#include "velmar/core/text.hpp"
#include "frame.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"

namespace velmar::commands {

namespace fs = std::filesystem;

tl::expected<fs::path, std::string> backups_folder(const AppHandle& app) {
  auto base = app.documents_dir();
  if (!base) base = app.home_dir();
  if (!base) return tl::make_unexpected(std::string("unknown path"));
  return *base / std::string(BACKUPS_FOLDER_NAME);
}

std::string backup_file_name(std::string_view prefix, std::string_view stamp, unsigned n) {
  if (n <= 1) return fmt::format("{}-{}.syx", prefix, stamp);
  return fmt::format("{}-{}-{}.syx", prefix, stamp, n);
}

namespace {

// Any kind of entry counts, links followed (so a dangling link does not).
bool something_at(const fs::path& p) {
  std::error_code ec;
  // A look-up that fails also answers false, so the name counts as free and the search in
  // first_free ends there.
  return fs::exists(p, ec);
}

// The first n from `from` on whose name is free.
unsigned first_free(const fs::path& folder, std::string_view prefix, std::string_view stamp,
                    unsigned from) {
  unsigned n = from;
  while (something_at(folder / backup_file_name(prefix, stamp, n))) ++n;
  return n;
}

std::string now_stamp() { return local_time_stamp(std::time(nullptr)); }

// Unlike std::isdigit this takes any char, the negative ones of UTF-8 text included, and doesn't
// depend on the locale.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// True for an empty text, so the caller checks the length first.
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

}  // namespace

tl::expected<fs::path, std::string> write_restore_point(
    const fs::path& folder, std::string_view prefix,
    const std::vector<core::SysexMessage>& messages, std::string_view stamp) {
  // Every new level is flushed into its parent, or the restore point could vanish with one.
  if (auto made = create_folders(folder); !made) {
    return tl::make_unexpected(fs_error("Creating", folder, made.error()));
  }

  const std::string bytes = encode_syx(messages);
  unsigned n = first_free(folder, prefix, stamp, 1);
  for (;;) {
    auto target = folder / backup_file_name(prefix, stamp, n);
    auto written = write_file_atomic(target, bytes, {.replace = false, .temp_name = {}});
    if (written) return target;
    // With replace off, a taken name comes back as EEXIST, the one error that leads to another
    // try. Any other ends the write.
    if (written.error().value() != EEXIST) {
      return tl::make_unexpected(fs_error("Writing", target, written.error()));
    }
    // Taken between the look and the write: never replace it, take the next name.
    n = first_free(folder, prefix, stamp, n + 1);
  }
}

tl::expected<fs::path, std::string> write_restore_point(
    const fs::path& folder, std::string_view prefix,
    const std::vector<core::SysexMessage>& messages) {
  return write_restore_point(folder, prefix, messages, now_stamp());
}

// Checks the ending, the kind and then the first 15 characters of the stamp; what follows the
// stamp is ignored. "before-layer-b-20260102-030405-2.syx" gives "Layer B copy" and "2026-01-02
// 03:04:05". Digits are checked but not ranges, so month 13 passes.
std::optional<BackupName> parse_backup_name(std::string_view name) {
  constexpr std::string_view ext = ".syx";
  if (name.size() < ext.size() || name.substr(name.size() - ext.size()) != ext) {
    return std::nullopt;
  }
  std::string_view stem = name.substr(0, name.size() - ext.size());
  for (const auto& kind : BACKUP_KINDS) {
    const auto& p = kind.prefix;
    // The 2 leaves room for the hyphen and one digit, which keeps the indexing on the next line
    // inside the stem.
    if (stem.size() < p.size() + 2 || stem.substr(0, p.size()) != p) continue;
    // Without a digit after the hyphen the next kind gets its turn. Once there is one, the kind is
    // settled and a malformed stamp refuses the name.
    if (stem[p.size()] != '-' || !is_digit(stem[p.size() + 1])) continue;
    std::string_view r = stem.substr(p.size() + 1);
    if (r.size() < 15 || !all_digits(r.substr(0, 8)) || r[8] != '-' ||
        !all_digits(r.substr(9, 6))) {
      return std::nullopt;
    }
    return BackupName{
        kind.label, fmt::format("{}-{}-{} {}:{}:{}", r.substr(0, 4), r.substr(4, 2), r.substr(6, 2),
                                r.substr(9, 2), r.substr(11, 2), r.substr(13, 2))};
  }
  return std::nullopt;
}

tl::expected<fs::path, std::string> check_restore_point_path(const AppHandle& app,
                                                             std::string_view path_text) {
  auto folder = backups_folder(app);
  if (!folder) return tl::make_unexpected(folder.error());
  std::error_code ec;
  // Both paths are resolved before they are compared, so "..", "." and links don't matter: what
  // counts is where the file really lies. Resolving needs both to exist, and a missing folder is
  // reported before the file is looked at.
  auto canonical_folder = fs::canonical(*folder, ec);
  if (ec) return tl::make_unexpected(os_error_text(ec));
  auto canonical_file = fs::canonical(path_from_utf8(path_text), ec);
  if (ec) return tl::make_unexpected(fmt::format("{}: {}", path_text, os_error_text(ec)));

  const std::string file_name = canonical_file.filename().string();
  if (canonical_file.parent_path() != canonical_folder || !text::is_valid_utf8(file_name) ||
      !parse_backup_name(file_name)) {
    return tl::make_unexpected(fmt::format("{} is not a restore point", path_text));
  }
  return canonical_file;
}

Json to_json(const RestorePoint& point) {
  Json slots = Json::array();
  for (const auto& s : point.slots) {
    Json one = Json::object();
    one["location"] = s.location;
    one["name"] = s.name;
    slots.push_back(std::move(one));
  }
  Json j = Json::object();
  j["path"] = point.path;
  j["kind"] = point.kind;
  j["time"] = point.time;
  j["slots"] = std::move(slots);
  return j;
}

Json to_json(const std::vector<RestorePoint>& points) {
  Json j = Json::array();
  for (const auto& p : points) j.push_back(to_json(p));
  return j;
}

std::vector<RestorePointSlot> restore_point_slots(const SlotPrograms& programs) {
  std::vector<RestorePointSlot> out;
  out.reserve(programs.size());
  for (const auto& [slot, program] : programs) {
    out.push_back({core::fmt_location(slot), core::program_name(program)});
  }
  return out;
}

tl::expected<std::string, std::string> backup_dir(const AppHandle& app) {
  return backups_folder(app).map([](const fs::path& p) { return display_path(p); });
}

tl::expected<std::vector<RestorePoint>, std::string> list_restore_points(const AppHandle& app) {
  auto folder = backups_folder(app);
  if (!folder) return tl::make_unexpected(folder.error());

  std::vector<RestorePoint> rows;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec);
  if (ec) return rows;  // missing, not a folder or unreadable: nothing to list
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A failure part-way ends the walk but keeps the rows gathered so far.
    if (ec) break;
    const std::string name = it->path().filename().string();
    // The name ends up in a JSON answer, and nlohmann's dump throws on invalid UTF-8 by default.
    if (!text::is_valid_utf8(name)) continue;
    auto parsed = parse_backup_name(name);
    // The name is tested first, so files with other names aren't opened.
    if (!parsed) continue;
    auto programs = read_syx_programs(it->path());
    if (!programs || programs->empty()) continue;
    rows.push_back({display_path(*folder / name), std::string(parsed->label), parsed->time,
                    restore_point_slots(*programs)});
  }
  std::sort(rows.begin(), rows.end(), [](const RestorePoint& a, const RestorePoint& b) {
    // The times have a fixed width with leading zeros, so comparing them as text orders them by
    // time. Equal times fall back to the path, also descending: '.' sorts after '-', so the plain
    // name comes first, then "-3", then "-2".
    if (a.time != b.time) return a.time > b.time;
    return a.path > b.path;
  });
  return rows;
}

tl::expected<void, std::string> delete_restore_point(const AppHandle& app,
                                                     std::string_view path_text) {
  auto path = check_restore_point_path(app, path_text);
  if (!path) return tl::make_unexpected(path.error());
  std::error_code ec;
  // fs::remove answers false without an error when the file is already gone; that is turned into
  // an error so the caller doesn't take it for a deletion. The path is the resolved one, so a link
  // that was passed in stays and its target goes.
  if (!fs::remove(*path, ec) && !ec)
    ec = std::make_error_code(std::errc::no_such_file_or_directory);
  if (ec) return tl::make_unexpected(fs_error("Deleting", *path, ec));
  return {};
}

Answer backup_dir_command(AppHandle& app, const Json&) { return to_answer(backup_dir(app)); }

Answer list_restore_points_command(AppHandle& app, const Json&) {
  return to_answer(list_restore_points(app));
}

Answer delete_restore_point_command(AppHandle& app, const Json& args) {
  auto path = args::ArgReader("delete_restore_point", args).get<std::string>("path");
  if (!path) return tl::make_unexpected(path.error());
  return to_answer(delete_restore_point(app, *path));
}

}  // namespace velmar::commands
