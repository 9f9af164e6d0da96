/*
 * Runs a folder watch on its own thread, with two interchangeable backends: one compares listings
 * at an interval, the other reads inotify events on Linux. A start function fills a Control, hands
 * one shared reference to the thread and one to the ThreadWatch it returns, and reports set-up
 * errors before any thread exists. The loop turns what it sees into WatchEvents and passes them to
 * the handler through Control::report. Stopping runs the other way: the destructor sets `stop`,
 * wakes the loop by the backend's own means and joins it.
 */
#include "folder_watch.hpp"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "file_io.hpp"

#if defined(__linux__)
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace velmar::prefs {

namespace {

// What the thread and its owner share; it outlives whichever of them ends last.
struct Control {
  // Folder and handler are set before the thread starts and not assigned afterwards, so the thread
  // reads them without a lock.
  std::filesystem::path folder;
  WatchHandler handler;
  std::atomic<bool> stop{false};

  // Runs the handler on the watching thread. `stop` is tested for each event, so when the handler
  // destroys its own watch, the rest of the batch is dropped.
  void report(WatchEvent::Kind kind, std::filesystem::path path = {}, std::string error = {}) {
    if (stop) return;
    try {
      handler(WatchEvent{kind, std::move(path), std::move(error)});
    } catch (...) {
      // A failing handler must not end the watching, nor the process.
    }
  }
};

// Owns the thread; stopping is the backend's `wake` followed by a join.
class ThreadWatch : public FolderWatch {
 public:
  ThreadWatch(std::shared_ptr<Control> control, std::function<void()> wake)
      : control_(std::move(control)), wake_(std::move(wake)) {}
  ~ThreadWatch() override {
    // Must come before the wake: a loop woken first could find `stop` still false and go back to
    // waiting, and the join would hang.
    control_->stop = true;
    // An exception leaving a destructor would end the process.
    try {
      wake_();
    } catch (...) {
    }
    // No thread was attached if creating it failed; the start functions then destroy the watch in
    // this state.
    if (!thread_.joinable()) return;
    // A thread cannot join itself, and destroying a std::thread that is still joinable ends the
    // process, so one of the two branches has to run.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // dropped from inside the handler: the loop sees `stop` and ends
    } else {
      thread_.join();
    }
  }
  // To be called once at most: assigning over a joinable std::thread ends the process.
  void start(std::thread thread) { thread_ = std::move(thread); }

 private:
  std::thread thread_;
  std::shared_ptr<Control> control_;
  std::function<void()> wake_;
};

// ---- polling -------------------------------------------------------------------------------

struct Stat {
  bool is_dir = false;
  std::uintmax_t size = 0;
  std::filesystem::file_time_type mtime{};
  friend bool operator==(const Stat&, const Stat&) = default;
};
using Listing = std::map<std::filesystem::path, Stat>;

// Fails only when the folder cannot be opened. An entry whose details cannot be read is still
// listed under its name.
tl::expected<Listing, std::error_code> list_folder(const std::filesystem::path& folder) {
  Listing out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return tl::make_unexpected(ec);
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    Stat s;
    // Kept apart from `ec`, so that one unreadable entry, such as a dangling link, does not end
    // the walk.
    std::error_code e2;
    const auto status = it->status(e2);  // follows links
    s.is_dir = !e2 && std::filesystem::is_directory(status);
    if (!e2 && std::filesystem::is_regular_file(status)) s.size = it->file_size(e2);
    s.mtime = it->last_write_time(e2);
    out.emplace(it->path().filename(), s);
  }
  return out;
}

struct PollControl : Control {
  std::mutex mutex;
  std::condition_variable wake;
  std::chrono::milliseconds interval{};
};

// `before` is taken by the starter before this thread exists, so a change made right after
// starting still shows in the first comparison.
void poll_loop(std::shared_ptr<PollControl> c, Listing before) {
  try {
    while (true) {
      {
        std::unique_lock lock(c->mutex);
        // Returns true as soon as `stop` is set and false after a full interval. The lock is
        // released at the end of this block, before any handler runs: a handler that destroys the
        // watch takes this same mutex in the wake, and would otherwise block itself.
        if (c->wake.wait_for(lock, c->interval, [&] { return c->stop.load(); })) return;
      }
      // A folder that can no longer be listed reads as empty: its entries are gone.
      Listing now = list_folder(c->folder).value_or(Listing{});
      // Entries are matched by name alone, so a rename from b to c appears as Remove b followed by
      // Create c.
      for (const auto& [name, stat] : before) {
        auto it = now.find(name);
        if (it == now.end()) {
          c->report(WatchEvent::Kind::Remove, c->folder / name);
        } else if (!(it->second == stat)) {
          c->report(WatchEvent::Kind::Modify, c->folder / name);
        }
      }
      for (const auto& [name, stat] : now) {
        if (!before.count(name)) c->report(WatchEvent::Kind::Create, c->folder / name);
      }
      before = std::move(now);
    }
  } catch (...) {
    // Out of memory while listing: stop watching rather than end the process.
  }
}

#if defined(__linux__)
// ---- inotify -------------------------------------------------------------------------------

struct InotifyControl : Control {
  int fd = -1;
  int wake_read = -1;
  int wake_write = -1;
  // Runs when the last reference goes. A detached loop holds its own, so the descriptors are not
  // closed while it still uses them.
  ~InotifyControl() {
    for (int f : {fd, wake_read, wake_write}) {
      if (f >= 0) ::close(f);
    }
  }
};

// Reads are not asked for: IN_ACCESS, IN_OPEN and IN_CLOSE_NOWRITE never arrive. IN_CLOSE_WRITE
// comes whether or not anything was written, so it is an access; real writes arrive as IN_MODIFY.
constexpr std::uint32_t WATCH_MASK = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                     IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF | IN_ONLYDIR;

// Bits are tested one by one, not compared whole, because the kernel may add flags such as
// IN_ISDIR. The first matching branch decides, so one event gives at most one report.
void dispatch(InotifyControl& c, const inotify_event& ev) {
  using K = WatchEvent::Kind;
  if (ev.mask & IN_Q_OVERFLOW) {
    c.report(K::Overflow);
    return;
  }
  if (ev.mask & IN_IGNORED) return;  // the watch is gone; its cause was reported already
  std::filesystem::path path = c.folder;
  // Events about the folder itself carry no name and keep the folder's path. The name is padded
  // with zero bytes, and building the string from a C string drops them.
  if (ev.len > 0 && ev.name[0] != '\0') path /= std::string(ev.name);
  if (ev.mask & IN_CREATE) {
    c.report(K::Create, path);
  } else if (ev.mask & (IN_DELETE | IN_DELETE_SELF | IN_UNMOUNT)) {
    c.report(K::Remove, path);
  } else if (ev.mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) {
    // A rename within the folder arrives as two events, one for the old name and one for the new.
    c.report(K::Rename, path);
  } else if (ev.mask & (IN_MODIFY | IN_ATTRIB)) {
    c.report(K::Modify, path);
  } else if (ev.mask & IN_CLOSE_WRITE) {
    c.report(K::Access, path);
  } else {
    c.report(K::Other, path);
  }
}

void inotify_loop(std::shared_ptr<InotifyControl> c) {
  try {
    // The records are read in place through an inotify_event pointer, so the buffer needs that
    // type's alignment.
    alignas(inotify_event) char buf[64 * 1024];
    pollfd fds[2] = {{c->fd, POLLIN, 0}, {c->wake_read, POLLIN, 0}};
    while (!c->stop) {
      // Waits without a time limit. Setting `stop` alone would not interrupt this, hence the pipe
      // as second descriptor.
      int r = ::poll(fds, 2, -1);
      if (r < 0) {
        if (errno == EINTR) continue;
        c->report(WatchEvent::Kind::Error, {}, fs_error("Watching", c->folder, {errno, std::system_category()}));
        return;
      }
      // Checked before reading, so a stop takes precedence over events that are already queued.
      if (fds[1].revents != 0 || c->stop) return;
      if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
        c->report(WatchEvent::Kind::Error, {}, "the folder watch failed");
        return;
      }
      ssize_t n = ::read(c->fd, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        c->report(WatchEvent::Kind::Error, {}, fs_error("Watching", c->folder, {errno, std::system_category()}));
        return;
      }
      // One read returns several records of varying length. With a 16-byte header and a name field
      // of 16 bytes, the next record starts 32 bytes further on.
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
        dispatch(*c, *ev);
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
  } catch (...) {
    // Nothing may escape the thread.
  }
}

tl::expected<std::unique_ptr<FolderWatch>, std::string> start_inotify(
    const std::filesystem::path& folder, WatchHandler handler) {
  auto c = std::make_shared<InotifyControl>();
  c->folder = folder;
  c->handler = std::move(handler);
  // Reads errno, so it must directly follow the failed call. Returning drops the Control, which
  // closes whatever was opened so far.
  auto fail = [&](std::string_view verb) -> tl::expected<std::unique_ptr<FolderWatch>, std::string> {
    return tl::make_unexpected(fs_error(verb, folder, {errno, std::system_category()}));
  };
  c->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (c->fd < 0) return fail("Watching");
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_NONBLOCK | O_CLOEXEC) != 0) return fail("Watching");
  c->wake_read = pipe_fds[0];
  c->wake_write = pipe_fds[1];
  // From here on the kernel queues events, so none is missed before the thread begins to read.
  // IN_ONLYDIR makes this fail for a plain file.
  if (::inotify_add_watch(c->fd, folder.c_str(), WATCH_MASK) < 0) return fail("Watching");

  // The pipe does not block, so neither does the destructor. A failed write because the pipe is
  // full does no harm: unread bytes already wake the poll.
  auto watch = std::make_unique<ThreadWatch>(c, [c] {
    char byte = 1;
    [[maybe_unused]] auto n = ::write(c->wake_write, &byte, 1);
  });
  try {
    watch->start(std::thread(inotify_loop, c));
  } catch (const std::system_error& e) {
    return tl::make_unexpected(fmt::format("Watching {}: {}", display_path(folder), e.what()));
  }
  return watch;
}
#endif

}  // namespace

tl::expected<std::unique_ptr<FolderWatch>, std::string> start_polling_folder_watch(
    const std::filesystem::path& folder, WatchHandler handler, std::chrono::milliseconds interval) {
  // Serves both as the check that the folder can be read and as the baseline for the first
  // comparison.
  auto first = list_folder(folder);
  if (!first) return tl::make_unexpected(fs_error("Watching", folder, first.error()));
  auto c = std::make_shared<PollControl>();
  c->folder = folder;
  c->handler = std::move(handler);
  c->interval = interval;
  // `stop` is set without the mutex. Without taking it here, the notification could fall between
  // the loop's test of `stop` and its sleep, and the join would last a whole interval.
  auto watch = std::make_unique<ThreadWatch>(c, [c] {
    { std::lock_guard lock(c->mutex); }  // the loop is either waiting or will see `stop`
    c->wake.notify_all();
  });
  try {
    watch->start(std::thread(poll_loop, c, std::move(*first)));
  } catch (const std::system_error& e) {
    return tl::make_unexpected(fmt::format("Watching {}: {}", display_path(folder), e.what()));
  }
  return watch;
}

tl::expected<std::unique_ptr<FolderWatch>, std::string> start_folder_watch(
    const std::filesystem::path& folder, WatchHandler handler,
    std::chrono::milliseconds poll_interval) {
#if defined(__linux__)
  (void)poll_interval;
  return start_inotify(folder, std::move(handler));
#else
  return start_polling_folder_watch(folder, std::move(handler), poll_interval);
#endif
}

}  // namespace velmar::prefs
