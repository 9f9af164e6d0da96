#pragma once
// The application handle of the Qt shell. Everything the GUI must see (events, answers, the
// window's zoom and close, the end of the event loop) travels one queued path to the GUI
// thread: posting never waits for it, so a pool thread holding a lock can emit without
// deadlocking the main thread, and what one thread posts arrives in the order posted (the last
// `progress` of a command before its answer).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>

#include "app_handle.hpp"
#include "dispatch.hpp"

class QWidget;
class QWebEngineView;

namespace velmar::qtshell {

class Bridge;

class QtAppHandle final : public AppHandle, public std::enable_shared_from_this<QtAppHandle> {
 public:
  // Made on the main thread, which becomes the GUI thread.
  QtAppHandle();
  ~QtAppHandle() override;

  tl::expected<std::filesystem::path, std::string> app_config_dir() const override;
  tl::expected<std::filesystem::path, std::string> app_data_dir() const override;
  tl::expected<std::filesystem::path, std::string> documents_dir() const override;
  tl::expected<std::filesystem::path, std::string> home_dir() const override;
  tl::expected<void, std::string> emit(std::string_view event, const Json& payload) override;
  void spawn_blocking(std::function<void()> job) override;
  bool set_window_zoom(std::string_view label, double factor) override;
  tl::expected<void, std::string> open_path(const std::filesystem::path& path) override;
  tl::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
      const std::filesystem::path& folder,
      std::function<void(const WatchEvent&)> handler) override;
  void request_exit(int code) override;
  bool request_close(std::string_view label) override;
  tl::expected<std::filesystem::path, std::string> resource_dir() const override;

  // GUI thread: the window "main" now exists, with its view and its page's bridge.
  void attach_window(QWidget* window, QWebEngineView* view, Bridge* bridge);
  // GUI thread: the window has closed for good.
  void window_closed();

  // Any thread: the answer of a call made by the page of `page_generation`; an answer for a page
  // that has been replaced (reloaded, crashed) since is dropped.
  void deliver_answer(std::uint64_t page_generation, QString call_id, shell::EncodedAnswer answer);

  // From now on nothing reaches the page and no job starts; called once the event loop is over.
  void stop_delivering();

 private:
  // Runs `task` on the GUI thread later; false when the program is ending.
  bool post(std::function<void()> task);

  QThreadPool pool_;
  // Posted tasks are delivered to it on the GUI thread; with it goes what is still queued.
  QObject relay_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> window_open_{false};
  // GUI thread only.
  QPointer<QWidget> window_;
  QPointer<QWebEngineView> view_;
  QPointer<Bridge> bridge_;
};

}  // namespace velmar::qtshell
