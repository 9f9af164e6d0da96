#include "write_marker.hpp"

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
        R"({"backupPath":"/b/x.syx","slots":["U1:01",2]})"}) {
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

}  // namespace
}  // namespace velmar::commands
