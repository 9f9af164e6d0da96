#include "write_marker.hpp"

#include <mutex>
#include <system_error>

#include "file_io.hpp"
#include "state.hpp"

namespace velmar::commands {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> marker_path(const AppHandle& app) {
  auto folder = app.app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / std::string(WRITE_MARKER_FILE);
}

// Held while a note is placed and while one is taken: a write counts itself as under way before
// it places its note, so a take that finds none under way can't meet a live note.
std::mutex& marker_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::optional<UnfinishedWrite> parse_marker(const std::string& text) {
  const Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return std::nullopt;
  const auto path = j.find("backupPath");
  const auto slots = j.find("slots");
  if (path == j.end() || !path->is_string() || slots == j.end() || !slots->is_array()) {
    return std::nullopt;
  }
  UnfinishedWrite w;
  w.backupPath = path->get<std::string>();
  for (const auto& slot : *slots) {
    if (!slot.is_string()) return std::nullopt;
    w.slots.push_back(slot.get<std::string>());
  }
  return w;
}

}  // namespace

Json to_json(const UnfinishedWrite& w) {
  Json j = Json::object();
  j["backupPath"] = w.backupPath;
  j["slots"] = w.slots;
  return j;
}

WriteMarker::WriteMarker(const AppHandle& app, const UnfinishedWrite& write) {
  auto path = marker_path(app);
  if (!path) return;
  if (!create_folders(path->parent_path())) return;
  std::lock_guard lock(marker_mutex());
  // Flushed to disk before anything is sent, so that it outlives a machine that goes down.
  if (write_file_atomic(*path, to_json(write).dump())) path_ = std::move(*path);
}

WriteMarker::~WriteMarker() {
  if (!path_) return;
  std::error_code ec;
  fs::remove(*path_, ec);
}

std::optional<UnfinishedWrite> take_unfinished_write(const AppHandle& app) {
  auto path = marker_path(app);
  if (!path) return std::nullopt;
  std::lock_guard lock(marker_mutex());
  // A note there now is that of the write still running (a reload of the page while it writes),
  // which removes it itself: nothing was left unfinished.
  if (app_state(app).writes_under_way.load() > 0) return std::nullopt;
  auto text = read_whole_file(*path);
  if (!text) return std::nullopt;
  std::error_code ec;
  fs::remove(*path, ec);
  return parse_marker(*text);
}

Answer interrupted_write_command(AppHandle& app, const Json&) {
  auto write = take_unfinished_write(app);
  return write ? to_json(*write) : Json(nullptr);
}

}  // namespace velmar::commands
