#pragma once
// Restore points: the backups folder, the names of the files in it, proving that a path the UI
// sends is one of them, and the listing of the restore-point dialog.

#include <array>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "invocation.hpp"
#include "syx_files.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::commands {

// One kind of restore point: the start of its file name and what the listing calls it.
struct BackupKind {
  std::string_view prefix;
  std::string_view label;
};

// In the order in which names are matched.
inline constexpr std::array<BackupKind, 7> BACKUP_KINDS{{
    {"before-write", "Write"},
    {"before-swap", "Swap"},
    {"before-move", "Move"},
    {"before-rename", "Rename"},
    {"before-init", "Initialize"},
    {"before-layer-b", "Layer B copy"},
    {"before-restore", "Restore"},
}};

inline constexpr const BackupKind& KIND_WRITE = BACKUP_KINDS[0];
inline constexpr const BackupKind& KIND_SWAP = BACKUP_KINDS[1];
inline constexpr const BackupKind& KIND_MOVE = BACKUP_KINDS[2];
inline constexpr const BackupKind& KIND_RENAME = BACKUP_KINDS[3];
inline constexpr const BackupKind& KIND_INIT = BACKUP_KINDS[4];
inline constexpr const BackupKind& KIND_LAYER_B = BACKUP_KINDS[5];
inline constexpr const BackupKind& KIND_RESTORE = BACKUP_KINDS[6];

inline constexpr std::string_view BACKUPS_FOLDER_NAME = "Prophet 12 Backups";

// "Prophet 12 Backups" in Documents, else in the home folder; "unknown path" when neither is
// known. Nothing is created.
tl::expected<std::filesystem::path, std::string> backups_folder(const AppHandle& app);

// "<prefix>-<stamp>.syx" for n = 1, "<prefix>-<stamp>-<n>.syx" from n = 2 on.
std::string backup_file_name(std::string_view prefix, std::string_view stamp, unsigned n);

// Creates `folder` when missing and writes `messages` as a new restore point there: the file
// is flushed to disk under a temporary name and then linked to the first free name, never
// over an existing file (a name taken meanwhile moves on to the next "-n"). On failure nothing
// is left but the folder. Answers the restore point's path.
tl::expected<std::filesystem::path, std::string> write_restore_point(
    const std::filesystem::path& folder, std::string_view prefix,
    const std::vector<core::SysexMessage>& messages);
tl::expected<std::filesystem::path, std::string> write_restore_point(
    const std::filesystem::path& folder, std::string_view prefix,
    const std::vector<core::SysexMessage>& messages, std::string_view stamp);

// What a restore-point file name tells: the kind's label and "YYYY-MM-DD HH:MM:SS".
struct BackupName {
  std::string_view label;
  std::string time;
  friend bool operator==(const BackupName&, const BackupName&) = default;
};
std::optional<BackupName> parse_backup_name(std::string_view file_name);

// The canonical path of the restore point that `path_text` names; refused unless it lies
// directly in the backups folder under a restore-point name.
tl::expected<std::filesystem::path, std::string> check_restore_point_path(
    const AppHandle& app, std::string_view path_text);

struct RestorePointSlot {
  std::string location;
  std::string name;
  friend bool operator==(const RestorePointSlot&, const RestorePointSlot&) = default;
};

struct RestorePoint {
  std::string path;
  std::string kind;
  std::string time;
  std::vector<RestorePointSlot> slots;
  friend bool operator==(const RestorePoint&, const RestorePoint&) = default;
};

// {"path":..,"kind":..,"time":..,"slots":[{"location":..,"name":..},..]}
Json to_json(const RestorePoint& point);
Json to_json(const std::vector<RestorePoint>& points);

std::vector<RestorePointSlot> restore_point_slots(const SlotPrograms& programs);

// Commands (synchronous, main thread).
tl::expected<std::string, std::string> backup_dir(const AppHandle& app);
// Newest first; files that can't be read or hold no program dump are left out.
tl::expected<std::vector<RestorePoint>, std::string> list_restore_points(const AppHandle& app);
tl::expected<void, std::string> delete_restore_point(const AppHandle& app,
                                                     std::string_view path_text);

// The commands as the dispatcher calls them: arguments read from the invocation's JSON (an
// argument error names the key and the command), then the body.
Answer backup_dir_command(AppHandle& app, const Json& args);
Answer list_restore_points_command(AppHandle& app, const Json& args);
Answer delete_restore_point_command(AppHandle& app, const Json& args);

}  // namespace velmar::commands
