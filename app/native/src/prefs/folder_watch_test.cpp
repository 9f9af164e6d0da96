/*
 * Exercises the folder watches against real files in temporary folders. Tests that hold for both
 * backends loop over BACKENDS; those on queue overflow and on the folder itself moving use only
 * start_folder_watch. A Recorder gathers events on the watching thread while the test thread
 * changes files and waits for a match. Whatever a handler refers to is declared before the watch,
 * so that the watch is destroyed, and its thread joined, first.
 */
#include "folder_watch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace velmar::prefs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmar::testing::TempDir;
using velmar::testing::write_file;
using Kind = WatchEvent::Kind;

// Collects what a watch reports.
class Recorder {
 public:
  // The returned handler keeps a plain pointer to this recorder, which must therefore outlive the
  // watch.
  WatchHandler handler() {
    return [this](const WatchEvent& e) {
      std::lock_guard lock(mutex_);
      events_.push_back(e);
      changed_.notify_all();  // under the lock: the waiter may destroy the recorder next
    };
  }
  // Searches everything recorded since the last clear, so an event that arrived before this call
  // counts too. Returns false if nothing matches within the timeout.
  bool wait_for(const std::function<bool(const WatchEvent&)>& match,
                std::chrono::milliseconds timeout = 3s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_) {
        if (match(e)) return true;
      }
      return false;
    });
  }
  // Returns a copy, because the watching thread may append while the caller looks through it.
  std::vector<WatchEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<WatchEvent> events_;
};

// Captures by value: the path is usually a temporary that is gone by the time the matcher runs.
std::function<bool(const WatchEvent&)> is(Kind kind, const fs::path& path) {
  return [=](const WatchEvent& e) { return e.kind == kind && e.path == path; };
}

// Appending a byte changes the size as well, so polling notices even if the file time is too
// coarse to differ.
void modify_in_place(const fs::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY | O_APPEND);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  ::close(fd);
}

// Leaves size and modification time alone: polling has nothing to see, while inotify still sends
// IN_CLOSE_WRITE.
void open_for_writing_and_close(const fs::path& p) {
  int fd = ::open(p.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ::close(fd);
}

void read_only(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buf[16];
  ASSERT_GE(::read(fd, buf, sizeof buf), 0);
  ::close(fd);
}

struct Backend {
  const char* name;
  std::function<tl::expected<std::unique_ptr<FolderWatch>, std::string>(const fs::path&, WatchHandler)>
      start;
  // For polling, 150 ms covers about seven intervals of 20 ms.
  std::chrono::milliseconds settle;  // long enough for a poll to have seen the change
};

const Backend BACKENDS[] = {
    {"system", [](const fs::path& f, WatchHandler h) { return start_folder_watch(f, std::move(h)); },
     100ms},
    {"polling",
     [](const fs::path& f, WatchHandler h) { return start_polling_folder_watch(f, std::move(h), 20ms); },
     150ms},
};

TEST(FolderWatch, EveryKindOfChangeIsReportedAndReadsAreNot) {
  for (const auto& backend : BACKENDS) {
    SCOPED_TRACE(backend.name);
    TempDir dir;
    // Exists before the watch starts, so it belongs to the baseline and gives no Create of its
    // own.
    write_file(dir / "old.toml", "a");
    Recorder rec;
    auto watch = backend.start(dir.path(), rec.handler());
    ASSERT_TRUE(watch) << watch.error();

    // The polling backend sees only differences of size or time: keep each step distinct.
    write_file(dir / "new.toml", "b");
    EXPECT_TRUE(rec.wait_for(is(Kind::Create, dir / "new.toml")));

    // Lets late events of the previous step arrive before the clear; otherwise they could be taken
    // for results of the next step.
    std::this_thread::sleep_for(backend.settle);
    rec.clear();
    modify_in_place(dir / "old.toml");
    EXPECT_TRUE(rec.wait_for(is(Kind::Modify, dir / "old.toml")));

    std::this_thread::sleep_for(backend.settle);
    rec.clear();
    fs::rename(dir / "new.toml", dir / "renamed.toml");
    // The system backend reports Rename for the new name, while polling knows only that a new
    // entry appeared. Either is accepted.
    EXPECT_TRUE(rec.wait_for([&](const WatchEvent& e) {
      return e.path == dir / "renamed.toml" && (e.kind == Kind::Rename || e.kind == Kind::Create);
    }));

    std::this_thread::sleep_for(backend.settle);
    rec.clear();
    fs::remove(dir / "old.toml");
    EXPECT_TRUE(rec.wait_for(is(Kind::Remove, dir / "old.toml")));

    std::this_thread::sleep_for(backend.settle);
    rec.clear();
    read_only(dir / "renamed.toml");
    (void)fs::exists(dir / "renamed.toml");
    // Twice the usual wait, because the check is that nothing arrives and cannot end early on a
    // match.
    std::this_thread::sleep_for(backend.settle * 2);
    // The message is built only on failure, when the list is not empty, so front() has an element
    // to return.
    EXPECT_TRUE(rec.events().empty()) << "first: " << static_cast<int>(rec.events().front().kind);

    // Opened for writing and closed unchanged: at most an access.
    open_for_writing_and_close(dir / "renamed.toml");
    std::this_thread::sleep_for(backend.settle * 2);
    // An empty list passes as well, which is what polling is expected to give.
    for (const auto& e : rec.events()) EXPECT_EQ(e.kind, Kind::Access) << e.path;
  }
}

TEST(FolderWatch, ChangesInsideASubfolderAreNotReported) {
  for (const auto& backend : BACKENDS) {
    SCOPED_TRACE(backend.name);
    TempDir dir;
    // Made before the watch starts, so that its own creation is not among the events.
    fs::create_directory(dir / "sub");
    Recorder rec;
    auto watch = backend.start(dir.path(), rec.handler());
    ASSERT_TRUE(watch) << watch.error();
    write_file(dir / "sub" / "x.toml", "a");
    std::this_thread::sleep_for(backend.settle * 2);
    for (const auto& e : rec.events()) {
      // The folder's own entry may show a new time; nothing inside it is named.
      EXPECT_NE(e.path, dir / "sub" / "x.toml");
    }
  }
}

TEST(FolderWatch, StartingOnSomethingThatIsNotAFolderFails) {
  for (const auto& backend : BACKENDS) {
    SCOPED_TRACE(backend.name);
    TempDir dir;
    write_file(dir / "file", "");
    // The first path does not exist and the second is a plain file; both must fail at the start
    // instead of through an event.
    for (const fs::path& p : {dir / "missing", dir / "file"}) {
      Recorder rec;
      auto watch = backend.start(p, rec.handler());
      ASSERT_FALSE(watch);
      // Only the prefix is pinned, since the rest is the system's own error text.
      EXPECT_NE(watch.error().find("Watching " + p.string() + ": "), std::string::npos) << watch.error();
    }
  }
}

TEST(FolderWatch, ALostEventQueueIsReportedAsOverflow) {
  // The system backend only: its queue is bounded by the kernel.
  int limit = 0;
  if (FILE* f = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(f, "%d", &limit) != 1) limit = 0;
    std::fclose(f);
  }
  // The loop below creates one file more than the limit, so a very large limit would take too
  // long.
  if (limit <= 0 || limit > 100000) GTEST_SKIP() << "queue limit " << limit;
  TempDir dir;
  Recorder rec;
  std::mutex gate;
  // Has to be locked before the watch starts. The first event then holds up the watching thread
  // inside the handler, nothing more is read, and the kernel's queue fills.
  std::unique_lock hold(gate);  // the handler blocks until the queue has overflowed
  auto inner = rec.handler();
  auto watch = start_folder_watch(dir.path(), [&](const WatchEvent& e) {
    std::lock_guard wait(gate);
    inner(e);
  });
  ASSERT_TRUE(watch) << watch.error();
  // Each file gives a creation and a close after writing, so a limit of 1000 would mean 2002
  // events from 1001 files.
  for (int i = 0; i <= limit; ++i) {  // at least one event each: more than the queue holds
    int fd = ::open((dir.path() / std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Must come before the wait: until the gate opens, the recorder receives nothing.
  hold.unlock();
  // The overflow record stands behind the events queued before it, and the handler has to work
  // through those first, hence the longer timeout.
  EXPECT_TRUE(rec.wait_for([](const WatchEvent& e) { return e.kind == Kind::Overflow && e.path.empty(); }, 10s));
}

TEST(FolderWatch, TheFolderItselfGoingAwayIsReported) {
  TempDir dir;
  fs::create_directory(dir / "watched");
  Recorder rec;
  auto watch = start_folder_watch(dir / "watched", rec.handler());
  ASSERT_TRUE(watch) << watch.error();
  // inotify follows the folder itself and not its name, so the watch survives the move. Later
  // events still carry the path given at the start, which is why the removal of "moved" is
  // expected under "watched".
  fs::rename(dir / "watched", dir / "moved");
  EXPECT_TRUE(rec.wait_for(is(Kind::Rename, dir / "watched")));
  fs::remove(dir / "moved");
  EXPECT_TRUE(rec.wait_for(is(Kind::Remove, dir / "watched")));
}

TEST(FolderWatch, AThrowingHandlerKeepsTheWatchAlive) {
  for (const auto& backend : BACKENDS) {
    SCOPED_TRACE(backend.name);
    TempDir dir;
    Recorder rec;
    auto inner = rec.handler();
    // Records before throwing, so the test can see that the event arrived.
    auto watch = backend.start(dir.path(), [&](const WatchEvent& e) {
      inner(e);
      throw std::runtime_error("handler failed");
    });
    ASSERT_TRUE(watch) << watch.error();
    write_file(dir / "a.toml", "a");
    ASSERT_TRUE(rec.wait_for(is(Kind::Create, dir / "a.toml")));
    std::this_thread::sleep_for(backend.settle);
    write_file(dir / "b.toml", "bb");
    // The second event proves that the thread outlived the exception thrown for the first.
    EXPECT_TRUE(rec.wait_for(is(Kind::Create, dir / "b.toml")));
  }
}

TEST(FolderWatch, NoHandlerRunsAfterTheWatchIsDestroyed) {
  for (const auto& backend : BACKENDS) {
    SCOPED_TRACE(backend.name);
    TempDir dir;
    Recorder rec;
    auto watch = backend.start(dir.path(), rec.handler());
    ASSERT_TRUE(watch) << watch.error();
    // Resets the unique_ptr inside the expected, which runs the destructor and joins the thread.
    // The file below is written only after that.
    watch->reset();
    write_file(dir / "a.toml", "a");
    std::this_thread::sleep_for(backend.settle * 2);
    EXPECT_TRUE(rec.events().empty());
  }
}

TEST(FolderWatch, TheHandlerMayDropTheLastOwnerOfItsOwnWatch) {
  for (const auto& backend : BACKENDS) {
    SCOPED_TRACE(backend.name);
    TempDir dir;
    std::mutex m;
    std::condition_variable cv;
    // Holds the only owner of the watch, so that the handler can take it. The mutex guards it and
    // `dropped`.
    std::unique_ptr<FolderWatch> slot;
    bool dropped = false;
    auto watch = backend.start(dir.path(), [&](const WatchEvent&) {
      std::unique_ptr<FolderWatch> mine;
      {
        std::lock_guard lock(m);
        // Moved out under the lock but destroyed outside it, so the watch's destructor does not
        // run with this mutex held.
        mine = std::move(slot);
      }
      mine.reset();  // destroys the watch on its own thread
      // The handler may go on using its captures here: the closure lives in the Control, which the
      // loop's own reference keeps alive.
      std::lock_guard lock(m);
      dropped = true;
      cv.notify_all();  // under the lock: the test ends, and destroys cv, once it sees `dropped`
    });
    ASSERT_TRUE(watch) << watch.error();
    {
      std::lock_guard lock(m);
      // Must be in place before the file is written, or the first event would find the slot empty
      // and drop nothing.
      slot = std::move(*watch);
    }
    write_file(dir / "a.toml", "a");
    std::unique_lock lock(m);
    EXPECT_TRUE(cv.wait_for(lock, 3s, [&] { return dropped; }));
  }
}

}  // namespace
}  // namespace velmar::prefs
