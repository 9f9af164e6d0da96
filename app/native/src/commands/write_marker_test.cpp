#include "write_marker.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "command_fixtures.hpp"
#include "file_io.hpp"
#include "temp_dir.hpp"

namespace velmar::commands {
namespace {

namespace fs = std::filesystem;
using testing::Connected;

fs::path marker_file(Connected& r) {
  return r.app->app_data_dir().value() / std::string(WRITE_MARKER_FILE);
}

fs::path lock_file(Connected& r) {
  return r.app->app_data_dir().value() / std::string(WRITE_MARKER_LOCK_FILE);
}

// Runs `child` in a process of its own: its exit code, or -1.
int in_another_process(const std::function<int()>& child) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(child());
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// What the note on disk holds while the programs are being sent, taken at the first progress
// of the write phase; none when there was no note then.
struct Seen {
  std::optional<std::string> text;
};

void watch_write_phase(Connected& r, Seen& seen, std::function<void()> also = {}) {
  r.app->on_emit = testing::on_progress([&r, &seen, also](const Json& p) {
    if (!p["label"].get<std::string>().starts_with("Writing ") || p["done"] != 1) return;
    auto text = read_whole_file(marker_file(r));
    if (text) seen.text = *text;
    if (also) also();
  });
}

// A write under way is noted with its slots and restore point, and every way it ends, failed or
// not, removes the note: only a run that never ends leaves one.
TEST(WriteMarker, AWriteUnderWayIsNotedAndEveryEndRemovesTheNote) {
  struct Case {
    std::string what;
    std::function<void(Connected&)> during_write;  // at the first dump's progress
    bool succeeds;
  };
  const std::vector<Case> cases{
      {"success", [](Connected&) {}, true},
      {"a failed send",
       [](Connected& r) {
         velmar::testing::SimulatorFaults f;
         f.fail_send = 1;
         r.synth.set_faults(f);
       },
       false},
      {"silence while reading back", [](Connected& r) { r.synth.set_faults(testing::silent()); },
       false},
      {"a read-back that differs",
       [](Connected& r) {
         velmar::testing::SimulatorFaults f;
         f.write_fault = velmar::testing::WriteFault::Corrupt;
         r.synth.set_faults(f);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connected r;
    Seen seen;
    watch_write_phase(r, seen, [&] { c.during_write(r); });
    auto result = r.run({"U2:03", "U1:07"});
    r.app->on_emit = nullptr;
    EXPECT_EQ(result.has_value(), c.succeeds);
    const auto files = r.backup_files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_TRUE(seen.text) << "noted while writing";
    EXPECT_EQ(*seen.text, Json({{"backupPath", display_path(r.backups() / files[0])},
                                {"slots", {"U1:07", "U2:03"}}})
                              .dump());
    EXPECT_FALSE(fs::exists(marker_file(r))) << "the note went with the run";
    EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
  }
}

TEST(WriteMarker, NothingIsNotedWhenNothingIsWritten) {
  Connected r;
  r.app->on_emit = testing::on_progress([&r](const Json&) {
    EXPECT_FALSE(fs::exists(marker_file(r))) << "noted while backing up";
    r.state().cancel_flag = true;
  });
  auto cancelled = r.run({"U1:01", "U1:02"});
  r.app->on_emit = nullptr;
  ASSERT_FALSE(cancelled);
  EXPECT_FALSE(fs::exists(marker_file(r)));
}

// A run that never ended (the program killed while writing) is told at the next start once.
TEST(WriteMarker, ANoteLeftBehindIsToldOnceThenForgotten) {
  Connected r;
  Seen seen;
  watch_write_phase(r, seen);
  auto result = r.run({"U3:01", "U3:02", "U3:03"});
  r.app->on_emit = nullptr;
  ASSERT_TRUE(result) << result.error();
  ASSERT_TRUE(seen.text);
  // What a killed program leaves behind.
  velmar::testing::write_file(marker_file(r), *seen.text);

  auto told = interrupted_write_command(*r.app, Json::object());
  ASSERT_TRUE(told);
  EXPECT_EQ(told->dump(), Json({{"backupPath", result->backupPath},
                                {"slots", {"U3:01", "U3:02", "U3:03"}}})
                              .dump());
  EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
}

// A reload of the page while a write runs asks again: the note on disk is then the running
// write's own, or one that write is about to replace, and is neither told nor removed.
TEST(WriteMarker, WhileAWriteRunsNothingIsToldAndTheNoteStays) {
  struct Case {
    std::string what;
    std::string phase;    // the label's first word at which the page asks
    bool left_by_a_kill;  // a note of an earlier run is there before this one starts
  };
  const std::vector<Case> cases{
      {"while the programs are sent", "Writing", false},
      {"while backing up, with an earlier run's note", "Backing", true},
      {"while verifying", "Verifying", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connected r;
    const UnfinishedWrite earlier{"/backups/before-write-20260101-120000.syx", {"U4:99"}};
    if (c.left_by_a_kill) {
      fs::create_directories(marker_file(r).parent_path());
      velmar::testing::write_file(marker_file(r), to_json(earlier).dump());
    }
    std::vector<std::string> told;  // each answer's JSON, or its error
    std::vector<bool> note_after;
    r.app->on_emit = testing::on_progress([&](const Json& p) {
      if (!p["label"].get<std::string>().starts_with(c.phase + " ") || p["done"] != 1) return;
      const bool note_before = fs::exists(marker_file(r));
      const Answer a = interrupted_write_command(*r.app, Json::object());
      told.push_back(a ? a->dump() : a.error());
      note_after.push_back(fs::exists(marker_file(r)));
      EXPECT_TRUE(note_before) << "a note to leave alone";
    });
    auto result = r.run({"U2:03", "U1:07"});
    r.app->on_emit = nullptr;
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(told, std::vector<std::string>{"null"});
    EXPECT_EQ(note_after, std::vector<bool>{true});
  }

  // Once no write runs, a note is told again.
  Connected r;
  const UnfinishedWrite left{"/backups/before-swap-20260101-120000.syx", {"U1:01"}};
  fs::create_directories(marker_file(r).parent_path());
  velmar::testing::write_file(marker_file(r), to_json(left).dump());
  r.state().writes_under_way = 1;
  EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
  EXPECT_TRUE(fs::exists(marker_file(r)));
  r.state().writes_under_way = 0;
  EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(to_json(left)));
  EXPECT_FALSE(fs::exists(marker_file(r)));
}

TEST(WriteMarker, ANoteThatCannotBeReadIsDroppedQuietly) {
  for (const std::string text :
       {"", "{", "[]", R"({"backupPath":3,"slots":[]})", R"({"backupPath":"/b/x.syx"})",
        R"({"backupPath":"/b/x.syx","slots":["U1:01",2]})",
        R"({"backupPath":"/b/x.syx","slots":["U1:01"],"failure":7})"}) {
    SCOPED_TRACE(text);
    Connected r;
    fs::create_directories(marker_file(r).parent_path());
    velmar::testing::write_file(marker_file(r), text);
    EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
    EXPECT_FALSE(fs::exists(marker_file(r)));
  }
  Connected none;
  EXPECT_EQ(interrupted_write_command(*none.app, Json::object()), Answer(Json(nullptr)));
  none.app->fail_data_dir = true;
  EXPECT_EQ(interrupted_write_command(*none.app, Json::object()), Answer(Json(nullptr)));
}

// The note is a courtesy; the restore point is what guards the sounds.
TEST(WriteMarker, AWriteGoesOnWhenItCannotBeNoted) {
  for (const bool no_folder : {true, false}) {
    SCOPED_TRACE(no_folder ? "no data folder" : "a file where the data folder belongs");
    Connected r;
    if (no_folder) {
      r.app->fail_data_dir = true;
    } else {
      const fs::path data = r.app->app_data_dir().value();
      fs::create_directories(data.parent_path());
      velmar::testing::write_file(data, "not a folder");
    }
    auto result = r.run({"U1:01"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(r.at("U1:01"), Connected::fresh_programs()(
                                 {{testing::loc("U1:01"), {}}}, {})->front().program);
  }
}

// The lock is the open file's: a second holder waits its turn in this process as in another,
// and the system lets go of it with a process that ends without a word.
TEST(FileLock, OneHolderAtATimeAndNoneOnceItsProcessIsGone) {
  velmar::testing::TempDir dir;
  const fs::path path = dir.path() / "a.lock";
  {
    auto held = FileLock::try_take(path);
    ASSERT_TRUE(held);
    EXPECT_FALSE(FileLock::try_take(path)) << "taken twice in one process";
    EXPECT_EQ(in_another_process([&] { return FileLock::try_take(path) ? 0 : 1; }), 1)
        << "taken by another process while held";
  }
  EXPECT_TRUE(FileLock::try_take(path)) << "free once let go";
  EXPECT_EQ(in_another_process([&] {
              auto held = FileLock::try_take(path);
              if (!held) return 1;
              ::_exit(0);  // gone without unlocking
            }),
            0);
  EXPECT_TRUE(FileLock::try_take(path)) << "free once its holder is gone";
  EXPECT_FALSE(FileLock::try_take(dir.path() / "no-folder" / "a.lock"));
}

// Another program writing on the same folders holds the lock: its note is neither told nor
// removed, and a write here goes on without a note rather than take that one's place.
TEST(WriteMarker, ANoteWhoseProgramStillRunsIsItsOwn) {
  Connected r;
  const UnfinishedWrite theirs{"/backups/before-write-20260101-120000.syx", {"U2:01", "U2:02"}};
  fs::create_directories(marker_file(r).parent_path());
  velmar::testing::write_file(marker_file(r), to_json(theirs).dump());
  {
    auto owner = FileLock::try_take(lock_file(r));
    ASSERT_TRUE(owner);
    EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
    EXPECT_EQ(in_another_process([&] {
                return interrupted_write_command(*r.app, Json::object()) == Answer(Json(nullptr))
                           ? 0
                           : 1;
              }),
              0);
    auto result = r.run({"U1:01"});
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_whole_file(marker_file(r)).value(), to_json(theirs).dump());
  }
  // Its program gone, the note is told, once.
  EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(to_json(theirs)));
  EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
}

// While a write runs its lock is held: another program can't take its note.
TEST(WriteMarker, AWriteHoldsItsLockForTheWholeWrite) {
  Connected r;
  std::vector<int> others;
  r.app->on_emit = testing::on_progress([&](const Json& p) {
    const auto label = p["label"].get<std::string>();
    if (p["done"] != 1 || !(label.starts_with("Writing ") || label.starts_with("Verifying "))) return;
    others.push_back(in_another_process([&] { return FileLock::try_take(lock_file(r)) ? 0 : 1; }));
  });
  auto result = r.run({"U2:03", "U1:07"});
  r.app->on_emit = nullptr;
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(others, (std::vector<int>{1, 1}));
  EXPECT_TRUE(FileLock::try_take(lock_file(r))) << "let go once the write ended";
}

// A termination signal while a write runs: the program leaves once it ends. A failure then is
// seen by no one, so the note stays, with it; a write that ends well leaves nothing.
TEST(WriteMarker, AWriteThatFailsWhileTheProgramLeavesKeepsItsNote) {
  struct Case {
    std::string what;
    std::function<void(Connected&)> fault;  // at the first dump's progress
    std::string failure_starts;             // empty when the write succeeds
  };
  const std::vector<Case> cases{
      {"success", [](Connected&) {}, ""},
      {"a read-back that differs",
       [](Connected& r) {
         velmar::testing::SimulatorFaults f;
         f.write_fault = velmar::testing::WriteFault::Corrupt;
         r.synth.set_faults(f);
       },
       "Verification failed for U2:03"},
      {"silence while reading back", [](Connected& r) { r.synth.set_faults(testing::silent()); },
       "timed out waiting for "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connected r;
    Seen seen;
    bool under_way = false;
    watch_write_phase(r, seen, [&] {
      under_way = leave_after_writes(r.state());
      c.fault(r);
    });
    auto result = r.run({"U2:03", "U1:07"});
    r.app->on_emit = nullptr;
    EXPECT_TRUE(under_way) << "the signal found the write under way";
    EXPECT_EQ(leave_after_writes(r.state()), false) << "and none once it ended";
    const auto files = r.backup_files();
    ASSERT_EQ(files.size(), 1u);
    const std::string point = display_path(r.backups() / files[0]);
    if (c.failure_starts.empty()) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_FALSE(fs::exists(marker_file(r)));
      EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
      continue;
    }
    ASSERT_FALSE(result);
    const std::string saved = ". The previous contents are saved in " + point;
    ASSERT_TRUE(result.error().ends_with(saved)) << result.error();
    const std::string failure = result.error().substr(0, result.error().size() - saved.size());
    EXPECT_TRUE(failure.starts_with(c.failure_starts)) << failure;
    // What the next start is told, once.
    const Json told{{"backupPath", point}, {"slots", {"U1:07", "U2:03"}}, {"failure", failure}};
    EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(told));
    EXPECT_EQ(interrupted_write_command(*r.app, Json::object()), Answer(Json(nullptr)));
  }
}

}  // namespace
}  // namespace velmar::commands
