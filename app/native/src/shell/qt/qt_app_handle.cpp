/*
 * Carries requests from other threads to the GUI thread, and blocking jobs away from it onto a
 * pool. Events, answers, close and exit go through post(), which queues a task on relay_ and
 * returns at once; zoom and open_path do the same unless they are already called on the GUI
 * thread. The queued tasks reach the window, view and bridge through pointers that are read only
 * there. Two atomic flags gate this from any thread: stopping_ ends delivery and new jobs for
 * good, and window_open_ lets zoom and close requests fail early.
 */
#include "qt_app_handle.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QWebEngineView>
#include <QWidget>
#include <fmt/format.h>

#include "bridge.hpp"
#include "desktop.hpp"
#include "folder_watch.hpp"

namespace velmar::qtshell {

namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Without an application the answer is false, so callers fall through to post(), which refuses for
// the same reason.
bool on_gui_thread() {
  const auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// Event names the shell carries: letters, digits, "-", "/", ":" and "_".
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

QtAppHandle::QtAppHandle() {
  // Device operations wait for the connection lock on the pool; many may wait at once.
  pool_.setMaxThreadCount(64);
}

QtAppHandle::~QtAppHandle() {
  // The flag goes up before the wait, so jobs that are still running can queue nothing more. The
  // wait then keeps relay_ and the flags alive until the last job using them has returned.
  stop_delivering();
  pool_.waitForDone();
}

tl::expected<std::filesystem::path, std::string> QtAppHandle::app_config_dir() const {
  return config_folder(APP_IDENTIFIER);
}

tl::expected<std::filesystem::path, std::string> QtAppHandle::app_data_dir() const {
  return data_folder(APP_IDENTIFIER);
}

tl::expected<std::filesystem::path, std::string> QtAppHandle::documents_dir() const {
  return documents_folder();
}

tl::expected<std::filesystem::path, std::string> QtAppHandle::home_dir() const {
  return home_folder();
}

bool QtAppHandle::post(std::function<void()> task) {
  if (stopping_.load() || !QCoreApplication::instance()) return false;
  // Queued even when the caller is on the GUI thread: a task never runs inside the call that
  // posted it.
  return QMetaObject::invokeMethod(
      &relay_,
      [this, task = std::move(task)] {
        // A task accepted before stop_delivering() may get its turn after it, so the flag is read
        // again.
        if (!stopping_.load()) task();
      },
      Qt::QueuedConnection);
}

tl::expected<void, std::string> QtAppHandle::emit(std::string_view event, const Json& payload) {
  if (!valid_event_name(event)) {
    return tl::make_unexpected(fmt::format("the event name \"{}\" is not allowed", event));
  }
  std::string text;
  // A string that is not UTF-8, such as "\xff\xfe", makes dump() throw. Serialising here, before
  // posting, returns that error to the caller and leaves the task with its own copy of the text.
  try {
    text = payload.dump();
  } catch (const Json::exception& e) {
    return tl::make_unexpected(fmt::format("the payload of {} is not JSON: {}", event, e.what()));
  }
  const bool posted = post([this, name = qt_text(event), text = qt_text(text)] {
    // Success from emit() means queued: without a bridge at this moment the event is dropped.
    if (bridge_) Q_EMIT bridge_->event(name, text);
  });
  if (!posted) return tl::make_unexpected(std::string("the application is not running"));
  return {};
}

void QtAppHandle::deliver_answer(std::uint64_t page_generation, QString call_id,
                                 shell::EncodedAnswer answer) {
  (void)post([this, page_generation, call_id = std::move(call_id), ok = answer.ok,
              json = qt_text(answer.json)] {
    // Compared when the task runs, not when it is posted, because the page can be replaced while
    // the answer is queued.
    if (bridge_ && bridge_->page_generation() == page_generation) {
      Q_EMIT bridge_->answered(call_id, ok, json);
    }
  });
}

void QtAppHandle::spawn_blocking(std::function<void()> job) {
  if (stopping_.load()) return;
  pool_.start([job = std::move(job)] {
    try {
      job();
    } catch (...) {
      // The command frames answer their own failures; nothing may escape into the pool.
    }
  });
}

bool QtAppHandle::set_window_zoom(std::string_view label, double factor) {
  if (label != MAIN_WINDOW || !window_open_.load()) return false;
  auto apply = [this, factor] {
    if (view_) view_->setZoomFactor(factor);
  };
  // Here true means the zoom was handled at once; from another thread it means only that it was
  // queued.
  if (on_gui_thread()) {
    apply();
    return true;
  }
  return post(apply);
}

tl::expected<void, std::string> QtAppHandle::open_path(const std::filesystem::path& path) {
  if (on_gui_thread()) return open_with_desktop(path);
  // From another thread only a failure to queue is reported, because nobody waits for the
  // desktop's result.
  if (!post([path] { (void)open_with_desktop(path); })) {
    return tl::make_unexpected(std::string("the application is not running"));
  }
  return {};
}

tl::expected<std::unique_ptr<FolderWatch>, std::string> QtAppHandle::watch_folder(
    const std::filesystem::path& folder, std::function<void(const WatchEvent&)> handler) {
  return prefs::start_folder_watch(folder, std::move(handler));
}

void QtAppHandle::request_exit(int code) {
  (void)post([code] { QCoreApplication::exit(code); });
}

bool QtAppHandle::request_close(std::string_view label) {
  if (label != MAIN_WINDOW || !window_open_.load()) return false;
  return post([this] {
    if (window_) window_->close();
  });
}

tl::expected<std::filesystem::path, std::string> QtAppHandle::resource_dir() const {
  if (!QCoreApplication::instance()) {
    return tl::make_unexpected(std::string("the program's folder is not known yet"));
  }
  const QByteArray dir = QCoreApplication::applicationDirPath().toUtf8();
  if (dir.isEmpty()) return tl::make_unexpected(std::string("the program's folder is unknown"));
  return std::filesystem::path(dir.toStdString());
}

void QtAppHandle::attach_window(QWidget* window, QWebEngineView* view, Bridge* bridge) {
  window_ = window;
  view_ = view;
  bridge_ = bridge;
  // Raised last, after the pointers are filled in.
  window_open_.store(true);
}

void QtAppHandle::window_closed() { window_open_.store(false); }

void QtAppHandle::stop_delivering() { stopping_.store(true); }

}  // namespace velmar::qtshell
