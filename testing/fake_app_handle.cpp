/*
 * Stands in for the desktop application in tests: it keeps a folder tree on disk, runs jobs on
 * real threads, and records requests so that tests can read them back. One mutex guards the
 * recorded lists, the zoom and the count of running jobs, and readers receive copies taken under
 * it. Emitting an event and finishing a job both signal one condition variable, on which the two
 * waiting methods sleep. The failure switches are atomics read outside that lock, so a test can
 * flip them while jobs run.
 */
#include "fake_app_handle.hpp"

#include <fmt/format.h>

#include "folder_watch.hpp"

namespace velmar::testing {

namespace {
// Fits only the two create methods, as the error is wrapped in a MenuItem result; remove_at and
// append build theirs in place.
tl::expected<MenuItem, std::string> fail(std::string_view what) {
  return tl::make_unexpected(std::string("injected failure: ") + std::string(what));
}
}  // namespace

// Every call counts, even one with a position past the end. With fail_remove_at_call at 2, the
// first call works, the second fails and leaves the list alone, and the third works again because
// the counter has moved past 2. A position out of range is a false result, not an error.
tl::expected<bool, std::string> FakeSubmenu::remove_at(std::size_t position) {
  std::lock_guard lock(mutex_);
  if (++remove_calls_ == fail_remove_at_call) return tl::make_unexpected("injected failure: remove");
  if (position >= items_.size()) return false;
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(position));
  return true;
}

// Builds an item without putting it in the list; append does that. It shares its call counter with
// create_separator, so with fail_create_at_call at 3, two items followed by a separator make the
// separator fail.
tl::expected<MenuItem, std::string> FakeSubmenu::create_item(std::string id, std::string text,
                                                             bool enabled) {
  std::lock_guard lock(mutex_);
  if (++create_calls_ == fail_create_at_call) return fail("create");
  return MenuItem{MenuItem::Kind::Item, std::move(id), std::move(text), enabled};
}

tl::expected<MenuItem, std::string> FakeSubmenu::create_separator() {
  std::lock_guard lock(mutex_);
  if (++create_calls_ == fail_create_at_call) return fail("create");
  return MenuItem{MenuItem::Kind::Separator, {}, {}, true};
}

tl::expected<void, std::string> FakeSubmenu::append(const MenuItem& item) {
  std::lock_guard lock(mutex_);
  if (++append_calls_ == fail_append_at_call) return tl::make_unexpected("injected failure: append");
  items_.push_back(item);
  return {};
}

std::vector<MenuItem> FakeSubmenu::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

// Replaces the list without going through append, so the call counters that drive the injected
// failures stay as they were.
void FakeSubmenu::set_items(std::vector<MenuItem> items) {
  std::lock_guard lock(mutex_);
  items_ = std::move(items);
}

// Only the top folders are made here. The APP_IDENTIFIER folders below config and data are left
// for the code under test to create.
FakeAppHandle::FakeAppHandle() {
  for (const char* d : {"config", "data", "Documents", "home", "program"}) {
    std::filesystem::create_directories(root_.path() / d);
  }
}

// Jobs run on detached threads that use this object's members, so the destructor has to wait for
// them before the mutex, the lists and the temporary folder go away.
FakeAppHandle::~FakeAppHandle() { wait_idle(); }

namespace {
// Checks the switch at each call and does not look at the disk, so a returned path may not exist
// yet. The name serves only the message, as in "unknown path: no config folder".
tl::expected<std::filesystem::path, std::string> folder(const std::atomic<bool>& failing,
                                                        const std::filesystem::path& p,
                                                        std::string_view name) {
  if (failing) return tl::make_unexpected(fmt::format("unknown path: no {} folder", name));
  return p;
}
}  // namespace

tl::expected<std::filesystem::path, std::string> FakeAppHandle::app_config_dir() const {
  return folder(fail_config_dir, root_.path() / "config" / std::string(APP_IDENTIFIER), "config");
}
tl::expected<std::filesystem::path, std::string> FakeAppHandle::app_data_dir() const {
  return folder(fail_data_dir, root_.path() / "data" / std::string(APP_IDENTIFIER), "data");
}
tl::expected<std::filesystem::path, std::string> FakeAppHandle::documents_dir() const {
  return folder(fail_documents_dir, root_.path() / "Documents", "documents");
}
tl::expected<std::filesystem::path, std::string> FakeAppHandle::home_dir() const {
  return folder(fail_home_dir, root_.path() / "home", "home");
}

// An injected failure records nothing and wakes no waiter. Otherwise the event is stored before
// the notify, so a woken wait_for_events already counts it.
tl::expected<void, std::string> FakeAppHandle::emit(std::string_view event, const Json& payload) {
  if (fail_emit) return tl::make_unexpected("injected failure: emit");
  std::lock_guard lock(mutex_);
  events_.push_back({std::string(event), payload});
  changed_.notify_all();
  return {};
}

void FakeAppHandle::spawn_blocking(std::function<void()> job) {
  {
    // Counted before the thread starts, so a wait_idle() called right after spawn_blocking cannot
    // see zero while the job is still to run.
    std::lock_guard lock(mutex_);
    ++running_jobs_;
  }
  std::thread([this, job = std::move(job)] {
    // Runs without the lock, because a job may call emit or other methods that take it. It must
    // not call wait_idle(), which would wait for the job itself, and an exception escaping it ends
    // the process.
    job();
    // Notify under the lock: once wait_idle() sees zero the handle may be destroyed at once.
    std::lock_guard lock(mutex_);
    --running_jobs_;
    changed_.notify_all();
  }).detach();
}

void FakeAppHandle::wait_idle() const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return running_jobs_ == 0; });
}

// On an unknown label or a missing main window, the recorded zoom keeps its earlier value. The
// factor is stored without a range check.
bool FakeAppHandle::set_window_zoom(std::string_view label, double factor) {
  if (!has_main_window || label != MAIN_WINDOW) return false;
  std::lock_guard lock(mutex_);
  zoom_ = factor;
  return true;
}

tl::expected<void, std::string> FakeAppHandle::open_path(const std::filesystem::path& path) {
  if (fail_open) return tl::make_unexpected("injected failure: open");
  std::lock_guard lock(mutex_);
  opened_.push_back(path);
  return {};
}

// Apart from the switch, this starts the watch through prefs::start_folder_watch instead of
// simulating one.
tl::expected<std::unique_ptr<FolderWatch>, std::string> FakeAppHandle::watch_folder(
    const std::filesystem::path& folder, std::function<void(const WatchEvent&)> handler) {
  if (fail_watch) return tl::make_unexpected("injected failure: watch");
  return prefs::start_folder_watch(folder, std::move(handler));
}

void FakeAppHandle::request_exit(int code) {
  std::lock_guard lock(mutex_);
  exit_requests_.push_back(code);
}

// The label is recorded even when no such window exists; the result tells whether it named the
// present main window.
bool FakeAppHandle::request_close(std::string_view label) {
  std::lock_guard lock(mutex_);
  close_requests_.emplace_back(label);
  return has_main_window && label == MAIN_WINDOW;
}

tl::expected<std::filesystem::path, std::string> FakeAppHandle::resource_dir() const {
  return folder(fail_resource_dir, root_.path() / "program", "resource");
}

std::vector<int> FakeAppHandle::exit_requests() const {
  std::lock_guard lock(mutex_);
  return exit_requests_;
}

std::vector<std::string> FakeAppHandle::close_requests() const {
  std::lock_guard lock(mutex_);
  return close_requests_;
}

std::vector<EmittedEvent> FakeAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<EmittedEvent> FakeAppHandle::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

void FakeAppHandle::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

// Counts the events stored now, so events emitted before the call count too, while clear_events()
// takes them away again. A count of 0 returns true at once.
bool FakeAppHandle::wait_for_events(std::string_view name, std::size_t count,
                                    std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name ? 1 : 0;
    return n >= count;
  });
}

std::optional<double> FakeAppHandle::zoom() const {
  std::lock_guard lock(mutex_);
  return zoom_;
}

std::vector<std::filesystem::path> FakeAppHandle::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

// The managed RecentMenu and the caller share one submenu, so a test can set failures on it and
// read the items the code under test appended.
std::shared_ptr<FakeSubmenu> FakeAppHandle::register_recent_menu() {
  auto submenu = std::make_shared<FakeSubmenu>();
  states().manage(std::make_shared<RecentMenu>(RecentMenu{submenu}));
  return submenu;
}

}  // namespace velmar::testing
