#include "write_marker.hpp"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "file_io.hpp"

namespace velmar::commands {

namespace fs = std::filesystem;

namespace {

// Another program holds the lock only to take a note (a read and a remove), or for its own
// write, which keeps it: a write asks a few times over this long before it goes on without a note.
constexpr int LOCK_TRIES = 20;
constexpr std::chrono::milliseconds LOCK_RETRY{10};

std::optional<fs::path> data_file(const AppHandle& app, std::string_view name) {
  auto folder = app.app_data_dir();
  if (!folder) return std::nullopt;
  return *folder / std::string(name);
}

// Held while a note is placed, while one is ended and while one is taken: a write counts itself
// as under way before it places its note, so a take that finds none under way can't meet a live
// note; and a signal that marks the program as leaving comes wholly before or after the end of
// a write.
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
  // Absent from the notes of writes that never ended, and from every note of earlier versions.
  if (const auto failure = j.find("failure"); failure != j.end()) {
    if (!failure->is_string()) return std::nullopt;
    w.failure = failure->get<std::string>();
  }
  return w;
}

}  // namespace

Json to_json(const UnfinishedWrite& w) {
  Json j = Json::object();
  j["backupPath"] = w.backupPath;
  j["slots"] = w.slots;
  if (w.failure) j["failure"] = *w.failure;
  return j;
}

WriteMarker::WriteMarker(const AppHandle& app, const UnfinishedWrite& write)
    : state_(app_state(app)), write_(write) {
  auto path = data_file(app, WRITE_MARKER_FILE);
  auto lock_path = data_file(app, WRITE_MARKER_LOCK_FILE);
  if (!path || !lock_path) return;
  if (!create_folders(path->parent_path())) return;
  // Outside the mutex, which a signal's handling on the GUI thread takes too.
  for (int n = 0; n < LOCK_TRIES && !lock_; ++n) {
    if (n > 0) std::this_thread::sleep_for(LOCK_RETRY);
    lock_ = FileLock::try_take(*lock_path);
  }
  // Without the lock the note there is another program's: it is left alone.
  if (!lock_) return;
  std::lock_guard lock(marker_mutex());
  // Flushed to disk before anything is sent, so that it outlives a machine that goes down.
  if (write_file_atomic(*path, to_json(write).dump())) path_ = std::move(*path);
}

WriteMarker::~WriteMarker() {
  if (!path_) return;
  std::lock_guard lock(marker_mutex());
  // No one is there to see this failure: the next start tells it. When the note can't be
  // rewritten, the one there still names the slots and the restore point.
  if (failure_ && state_.leaving.load()) {
    write_.failure = failure_;
    [[maybe_unused]] const auto kept = write_file_atomic(*path_, to_json(write_).dump());
    return;
  }
  std::error_code ec;
  fs::remove(*path_, ec);
}

bool leave_after_writes(AppState& state) {
  std::lock_guard lock(marker_mutex());
  state.leaving.store(true);
  return state.writes_under_way.load() > 0;
}

std::optional<UnfinishedWrite> take_unfinished_write(const AppHandle& app) {
  auto path = data_file(app, WRITE_MARKER_FILE);
  auto lock_path = data_file(app, WRITE_MARKER_LOCK_FILE);
  if (!path || !lock_path) return std::nullopt;
  std::lock_guard lock(marker_mutex());
  // A note there now is that of the write still running (a reload of the page while it writes),
  // which removes it itself: nothing was left unfinished.
  if (app_state(app).writes_under_way.load() > 0) return std::nullopt;
  if (!fs::exists(*path)) return std::nullopt;
  // Held by a program that is writing now: the note is its own.
  const auto owner = FileLock::try_take(*lock_path);
  if (!owner) return std::nullopt;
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
