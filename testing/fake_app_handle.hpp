#pragma once
// A test double of the application handle: folders under a temporary directory, recorded events,
// a real blocking pool (one thread per job), a recorded zoom, opener, exit and close requests and
// "Open recent" submenu, and a switch to make each service fail. The resource folder is
// root()/"program" (created empty); the window "main" exists while has_main_window is set.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_handle.hpp"
#include "temp_dir.hpp"

namespace velmar::testing {

struct EmittedEvent {
  std::string name;
  Json payload;
};

class FakeSubmenu : public Submenu {
 public:
  tl::expected<bool, std::string> remove_at(std::size_t position) override;
  tl::expected<MenuItem, std::string> create_item(std::string id, std::string text,
                                                  bool enabled) override;
  tl::expected<MenuItem, std::string> create_separator() override;
  tl::expected<void, std::string> append(const MenuItem& item) override;

  std::vector<MenuItem> items() const;
  void set_items(std::vector<MenuItem> items);

  // Fault injection: the n-th call (1-based) of that operation fails; 0 means never.
  std::atomic<int> fail_remove_at_call{0};
  std::atomic<int> fail_create_at_call{0};
  std::atomic<int> fail_append_at_call{0};

 private:
  mutable std::mutex mutex_;
  std::vector<MenuItem> items_;
  int remove_calls_ = 0, create_calls_ = 0, append_calls_ = 0;
};

class FakeAppHandle : public AppHandle {
 public:
  FakeAppHandle();
  ~FakeAppHandle() override;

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

  // The root of every folder the double hands out.
  const std::filesystem::path& root() const { return root_.path(); }

  // Recorded events, oldest first; `events_named` keeps only one name.
  std::vector<EmittedEvent> events() const;
  std::vector<EmittedEvent> events_named(std::string_view name) const;
  void clear_events();
  // Waits until at least `count` events named `name` were emitted; false on time-out.
  bool wait_for_events(std::string_view name, std::size_t count,
                       std::chrono::milliseconds timeout) const;

  // Waits until every job handed to spawn_blocking has ended.
  void wait_idle() const;

  // Fault injection and settings.
  std::atomic<bool> fail_config_dir{false};
  std::atomic<bool> fail_data_dir{false};
  std::atomic<bool> fail_documents_dir{false};
  std::atomic<bool> fail_home_dir{false};
  std::atomic<bool> fail_emit{false};
  std::atomic<bool> fail_open{false};
  std::atomic<bool> fail_watch{false};
  std::atomic<bool> has_main_window{true};
  std::atomic<bool> fail_resource_dir{false};

  // Exit codes passed to request_exit and labels passed to request_close, oldest first.
  std::vector<int> exit_requests() const;
  std::vector<std::string> close_requests() const;

  std::optional<double> zoom() const;
  std::vector<std::filesystem::path> opened() const;

  // The submenu registered as RecentMenu by register_recent_menu().
  std::shared_ptr<FakeSubmenu> register_recent_menu();

 private:
  TempDir root_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<EmittedEvent> events_;
  std::optional<double> zoom_;
  std::vector<std::filesystem::path> opened_;
  std::vector<int> exit_requests_;
  std::vector<std::string> close_requests_;
  int running_jobs_ = 0;
};

}  // namespace velmar::testing
