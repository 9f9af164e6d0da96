/*
 * Runs guarded writes against a simulated instrument and checks the outcome from several sides:
 * the progress labels, the messages the instrument received, the restore point file, the library
 * entries and the returned result or error text. Many tests hook the app's progress events to
 * press cancel or switch on a fault. Such an event is emitted once its step is done, so whatever
 * the hook changes takes effect from the next step on. Tests with a case table build a fresh
 * fixture per case, so that entries, files and faults of one case can't reach the next.
 */
#include "guarded_write.hpp"


#include <algorithm>
#include <functional>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "file_size_limit.hpp"
#include "fake_port_library.hpp"
#include "file_io.hpp"
#include "overwrite_ops.hpp"
#include "read_programs.hpp"
#include "simulated_prophet.hpp"
#include "temp_dir.hpp"
#include "command_fixtures.hpp"
#include "velmar/core/location.hpp"
#include "velmar/midi/connection.hpp"
#include "velmar/midi/error.hpp"

namespace velmar::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppFixture;
using testing::call_device;
using testing::Connected;
using testing::loc;
using testing::make_program;
using velmar::testing::SimulatedProphet;

// Joins the encoded dumps in the order given, with nothing between them. That is the layout
// expected of a restore point, so the result can be compared with the file byte for byte.
std::string encoded_dumps(const std::vector<std::pair<Location, core::Program>>& dumps) {
  std::string out;
  for (const auto& [slot, p] : dumps)
    out += testing::encoded(core::ProgramDump{slot.bank, slot.program, p});
  return out;
}

// The error text expected when the simulator refuses a send. It is built with the same formatter
// as the real message, so rewording that formatter doesn't break the tests.
std::string send_failed_text() {
  return midi::fmt_midi_error(midi::MidiError::send_failed("simulated send failure"));
}

// The full successful run. Three slots give one note off, three backup requests, three dumps and
// three read-back requests, ten messages in all, with all backups before the first dump and all
// dumps before the first read-back.
TEST(GuardedWrite, BacksUpWritesAndVerifiesEverySlotInOrder) {
  Connected r;
  // A note left sounding must be ended before the first request goes out. The traffic below
  // therefore starts with "note off", and the pending note is empty afterwards.
  r.state().pending_note.lock()->emplace(PendingNote{1, 3, 60});
  r.state().cancel_flag = true;  // a cancel from before the run has no effect
  // An older Synth entry for one of the slots about to be written. The run must replace it rather
  // than add to it, which is why three Synth entries are expected at the end and not four.
  const auto old_entry = register_program(*r.state().library.lock(), EntryOrigin::Synth,
                                          loc("U1:02"), make_program(9, "Stale"));

  // The slots are passed out of order on purpose. SlotSet sorts them by bank and then program, so
  // each phase handles U1:01, U1:02, U2:01.
  auto result = r.run({"U2:01", "U1:02", "U1:01"});
  ASSERT_TRUE(result) << result.error();

  EXPECT_EQ(r.progress_labels(),
            (std::vector<std::string>{
                "Backing up U1:01 Sim U1:01 1/3", "Backing up U1:02 Sim U1:02 2/3",
                "Backing up U2:01 Sim U2:01 3/3", "Writing U1:01 New 1 1/3",
                "Writing U1:02 New 2 2/3", "Writing U2:01 New 1 3/3", "Verifying U1:01 New 1 1/3",
                "Verifying U1:02 New 2 2/3", "Verifying U2:01 New 1 3/3"}));
  EXPECT_EQ(r.traffic(),
            (std::vector<std::string>{"note off", "request U1:01", "request U1:02", "request U2:01",
                                      "dump U1:01", "dump U1:02", "dump U2:01", "request U1:01",
                                      "request U1:02", "request U2:01"}));
  EXPECT_FALSE(r.state().pending_note.lock()->has_value());

  // The restore point holds what the slots held before, in slot order, addressed to them.
  const auto files = r.backup_files();
  ASSERT_EQ(files.size(), 1u);
  // With a start position of 0, rfind can match only at the beginning, so this is a starts-with
  // test. The tests below use the same idiom on labels and traffic.
  EXPECT_EQ(files[0].rfind("before-write-", 0), 0u) << files[0];
  EXPECT_EQ(result->backupPath, display_path(r.backups() / files[0]));
  EXPECT_EQ(velmar::testing::read_file(r.backups() / files[0]),
            encoded_dumps({{loc("U1:01"), SimulatedProphet::default_program(loc("U1:01"))},
                           {loc("U1:02"), SimulatedProphet::default_program(loc("U1:02"))},
                           {loc("U2:01"), SimulatedProphet::default_program(loc("U2:01"))}}));

  // The rows are what was read back, registered under new ids; the stale entry is gone.
  ASSERT_EQ(result->written.size(), 3u);
  const std::vector<std::string> slots{"U1:01", "U1:02", "U2:01"};
  // Rows come back in set order because verify_slots collects its reads in that order. The library
  // lock is taken inside the body and released at the end of each pass, before the next pass or
  // the checks after the loop lock it again.
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& row = result->written[i];
    EXPECT_EQ(row.location, slots[i]);
    EXPECT_EQ(row.fingerprint, core::compute_fingerprint(r.synth.program(loc(slots[i]))));
    auto library = r.state().library.lock();
    ASSERT_TRUE(library->entries.contains(row.id));
    EXPECT_EQ(library->entries.at(row.id).origin, EntryOrigin::Synth);
  }
  EXPECT_EQ(core::program_name(r.synth.program(loc("U1:02"))), "New 2");
  EXPECT_FALSE(r.state().library.lock()->entries.contains(old_entry.id));
  EXPECT_EQ(r.synth_entries(), 3u);
}

// Measures the pause on the simulated clock from both ends: from a dump to the next message
// received, and from a dump to its own progress event. The second holds because write_program
// returns only after its pause and the event is emitted after that.
TEST(GuardedWrite, EveryDumpIsFollowedByThePause) {
  Connected r;
  std::vector<velmar::testing::SimClock::time_point> write_events;
  r.app->on_emit = testing::on_progress([&](const Json& p) {
    if (p["label"].get<std::string>().rfind("Writing", 0) == 0) {
      write_events.push_back(velmar::testing::SimClock::now());
    }
  });
  auto result = r.run({"U1:01", "U1:02", "U1:03"});
  // The hook refers to write_events, which is destroyed before the fixture, so it is taken off
  // once the run is over.
  r.app->on_emit = nullptr;
  ASSERT_TRUE(result) << result.error();
  const auto received = r.synth.received();
  const auto traffic = r.traffic();
  // Three requests, three dumps, three requests. No note was pending, so no note off comes first
  // and the dumps sit at indexes 3, 4 and 5.
  ASSERT_EQ(received.size(), 9u);
  ASSERT_EQ(write_events.size(), 3u);
  std::size_t dumps = 0;
  // Stops one short of the end because each dump is compared with the message after it. No dump is
  // missed: the last one, at index 5, is followed by the first read-back request at index 6, so
  // the pause after the final dump is checked too.
  for (std::size_t i = 0; i + 1 < received.size(); ++i) {
    if (traffic[i].rfind("dump", 0) != 0) continue;
    EXPECT_GE(received[i + 1].time - received[i].time, WRITE_PAUSE) << traffic[i];
    // Each slot's progress event comes after its pause.
    EXPECT_GE(write_events[dumps] - received[i].time, WRITE_PAUSE) << traffic[i];
    ++dumps;
  }
  // Without this count the loop would pass even if it had recognised no dump at all.
  EXPECT_EQ(dumps, 3u);
}

TEST(GuardedWrite, OneSlotReportsOneOfOneInEachPhase) {
  Connected r;
  ASSERT_TRUE(r.run({"U4:99"}));
  EXPECT_EQ(r.progress_labels(),
            (std::vector<std::string>{"Backing up U4:99 Sim U4:99 1/1", "Writing U4:99 New 99 1/1",
                                      "Verifying U4:99 New 99 1/1"}));
}

// With no slots the three loops over slots and items run zero times, yet the restore point is
// still written, as a file of zero bytes, and its path is returned. Nothing can differ in the
// read-back, so the run succeeds.
TEST(GuardedWrite, EmptySetWritesAnEmptyRestorePointAndSendsNothing) {
  Connected r;
  auto result = r.run({});
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->written.empty());
  EXPECT_TRUE(r.progress_labels().empty());
  EXPECT_TRUE(r.traffic().empty());
  ASSERT_EQ(r.backup_files().size(), 1u);
  EXPECT_EQ(fs::file_size(r.backups() / r.backup_files()[0]), 0u);
  EXPECT_EQ(result->backupPath, display_path(r.backups() / r.backup_files()[0]));
}

TEST(GuardedWrite, CancelIsHonouredWhileBackingUpAndVerifyingOnly) {
  struct Case {
    std::string phase;  // the label's first word after which cancel is pressed
    bool succeeds;
    std::size_t rows;
    std::size_t dumps;
  };
  // Cancel is pressed after the first slot of the named phase. While backing up, the check before
  // the second slot ends the run with no dump sent. While writing, the flag isn't looked at, and
  // verify_slots clears it before reading, so all three slots are written and read back. While
  // verifying, slot one is still kept and the loop stops before slot two, which gives one row from
  // three dumps and still counts as success.
  for (const auto& c : std::vector<Case>{
           {"Backing", false, 0, 0}, {"Writing", true, 3, 3}, {"Verifying", true, 1, 3}}) {
    Connected r;
    r.app->on_emit = testing::on_progress([&](const Json& p) {
      if (p["label"].get<std::string>().rfind(c.phase, 0) == 0 && p["done"] == 1) {
        r.state().cancel_flag = true;
      }
    });
    auto result = r.run({"U1:01", "U1:02", "U1:03"});
    auto traffic = r.traffic();
    EXPECT_EQ(std::count_if(traffic.begin(), traffic.end(),
                            [](const std::string& t) { return t.rfind("dump", 0) == 0; }),
              static_cast<std::ptrdiff_t>(c.dumps))
        << c.phase;
    if (!c.succeeds) {
      ASSERT_FALSE(result) << c.phase;
      EXPECT_EQ(result.error(), "Cancelled before anything was written");
      // The flag is checked before each request, so the second slot is never asked for. The
      // backups folder is looked up only after the whole backup loop, so it doesn't exist yet
      // either.
      EXPECT_EQ(traffic, std::vector<std::string>{"request U1:01"});
      EXPECT_FALSE(fs::exists(r.backups()));
      EXPECT_EQ(r.synth_entries(), 0u);
      // The next run starts with the flag clear.
      r.app->on_emit = nullptr;
      EXPECT_TRUE(r.run({"U1:01"}));
      continue;
    }
    ASSERT_TRUE(result) << c.phase << ": " << result.error();
    EXPECT_EQ(result->written.size(), c.rows) << c.phase;
    EXPECT_EQ(r.synth_entries(), c.rows) << c.phase;
  }
}

using velmar::testing::WriteFault;

// Sets the instrument's write fault after the progress event of the given phase and count.
std::function<void(Connected&)> faults_at(
    std::vector<std::tuple<std::string, int, WriteFault>> plan) {
  // The plan is captured by value at both levels, because the returned function and the hook it
  // installs outlive the parameter. An entry acts on the step after the one it names: {"Writing",
  // 3, Corrupt} spoils the fourth dump, and {"Writing", 4, None} ends the fault before the fifth.
  return [plan](Connected& r) {
    r.app->on_emit = testing::on_progress([&r, plan](const Json& p) {
      for (const auto& [phase, done, fault] : plan) {
        if (p["label"].get<std::string>().rfind(phase, 0) == 0 && p["done"] == done) {
          velmar::testing::SimulatorFaults f;
          f.write_fault = fault;
          r.synth.set_faults(f);
        }
      }
    });
  };
}

// Stops the run at different points after the restore point exists and checks that the error names
// the file, that the instrument holds what the stopping point implies, and that the library is
// unchanged.
TEST(GuardedWrite, FailuresAfterTheRestorePointNameIt) {
  struct Case {
    std::string what;
    std::function<void(Connected&)> arm;
    std::function<std::string()> text;   // before ". The previous contents are saved in"
    std::vector<std::string> sim_names;  // names in U1:01.. afterwards (empty: not checked)
    std::size_t verified;                // slots read back before the run stopped
  };
  const std::vector<std::string> all_new{"New 1", "New 2", "New 3", "New 4", "New 5"};
  // In the last case Ignore is set after the fifth backup, so the first dump is lost, and it is
  // lifted once that write is reported. It is set again after the third write, loses the fourth
  // dump and is lifted before the fifth. U1:01 and U1:04 therefore keep their old programs, and
  // both are named in slot order in a single error.
  const std::vector<Case> cases{
      {"send failure at the third write",
       [](Connected& r) {
         // Sends 1 to 5 are the backup requests and 6 to 8 the first three dumps. The run stops at
         // send 8, so slots one and two hold new programs and slots three to five still hold the
         // old ones.
         velmar::testing::SimulatorFaults f;
         f.fail_send = 5 + 3;  // five backup requests, then the third dump
         r.synth.set_faults(f);
       },
       send_failed_text,
       {"New 1", "New 2", "Sim U1:03", "Sim U1:04", "Sim U1:05"},
       0},
      {"silent instrument while verifying the second slot",
       [](Connected& r) {
         // The first read-back has already succeeded when the instrument falls silent, so the
         // request for U1:02 is the one that times out. All dumps went out before that, hence five
         // new names.
         r.app->on_emit = testing::on_progress([&r](const Json& p) {
           if (p["label"].get<std::string>().rfind("Verifying", 0) == 0 && p["done"] == 1) {
             velmar::testing::SimulatorFaults f;
             f.silence = velmar::testing::Silence::Always;
             r.synth.set_faults(f);
           }
         });
       },
       [] { return midi::fmt_midi_error(midi::MidiError::timed_out("program U1:02")); }, all_new,
       1},
      {"one slot reads back differently",
       faults_at({{"Writing", 3, WriteFault::Corrupt}, {"Writing", 4, WriteFault::None}}),
       [] { return std::string("Verification failed for U1:04"); },
       {},
       5},
      {"two slots ignore the write",
       faults_at({{"Backing", 5, WriteFault::Ignore},
                  {"Writing", 1, WriteFault::None},
                  {"Writing", 3, WriteFault::Ignore},
                  {"Writing", 4, WriteFault::None}}),
       [] { return std::string("Verification failed for U1:01, U1:04"); },
       {"Sim U1:01", "New 2", "New 3", "Sim U1:04", "New 5"},
       5},
  };
  for (const auto& c : cases) {
    Connected r;
    // Rows the UI shows from an earlier read of the slots.
    std::vector<std::uint32_t> shown;
    // Location counts bank and program from zero: {0, 0} is U1:01 and {0, 4} is U1:05.
    for (std::uint8_t p = 0; p < 5; ++p) {
      shown.push_back(r.add(EntryOrigin::Synth, Location{0, p}, r.synth.program({0, p})).id);
    }
    c.arm(r);
    auto result = r.run({"U1:01", "U1:02", "U1:03", "U1:04", "U1:05"});
    r.app->on_emit = nullptr;
    ASSERT_FALSE(result) << c.what;
    const auto files = r.backup_files();
    ASSERT_EQ(files.size(), 1u) << c.what;
    const auto path = display_path(r.backups() / files[0]);
    EXPECT_EQ(result.error(), c.text() + ". The previous contents are saved in " + path) << c.what;
    for (std::size_t i = 0; i < c.sim_names.size(); ++i) {
      EXPECT_EQ(core::program_name(r.synth.program({0, static_cast<std::uint8_t>(i)})),
                c.sim_names[i])
          << c.what << " slot " << i + 1;
    }
    // A failed run registers nothing: the rows shown before keep their ids.
    EXPECT_EQ(r.entry_count(), shown.size()) << c.what;
    for (auto id : shown) EXPECT_TRUE(r.has_entry(id)) << c.what << " id " << id;
    // Only slots actually read back are reported as verified (none after a write failure).
    const auto labels = r.progress_labels();
    // A write failure returns before the read-back starts, so none are counted. A differing slot
    // doesn't end the read-back: the mismatch is noted and the loop goes on, which is why both
    // mismatch cases expect all five.
    EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                  labels.begin(), labels.end(),
                  [](const std::string& l) { return l.rfind("Verifying", 0) == 0; })),
              c.verified)
        << c.what;
    // The restore point holds all five earlier programs.
    EXPECT_EQ(read_syx_programs(r.backups() / files[0]).value().size(), 5u) << c.what;
  }
}

// After a failed verification the UI keeps the rows it showed, so they must stay usable.
TEST(GuardedWrite, AFailedVerificationLeavesTheRowsShownBeforeUsable) {
  struct Case {
    std::string what;
    std::function<void(Connected&)> arm;
    std::string text;  // before ". The previous contents are saved in"
  };
  // Builds an arm function that silences the instrument after the given progress event, so the
  // next request is the first to go unanswered.
  const auto silent_after = [](std::string phase, int done) {
    return [phase, done](Connected& r) {
      r.app->on_emit = testing::on_progress([&r, phase, done](const Json& p) {
        if (p["label"].get<std::string>().rfind(phase, 0) == 0 && p["done"] == done) {
          r.synth.set_faults(testing::silent());
        }
      });
    };
  };
  // Three slots are written here, U1:02 to U1:04. "Writing" 3 is the last dump, so the first
  // read-back, U1:02, times out. "Verifying" 2 is U1:03, so the third read-back, U1:04, times out.
  // Corrupt set after the first write hits the second dump, the one to U1:03.
  const std::vector<Case> cases{
      {"silence at the first read-back", silent_after("Writing", 3),
       midi::fmt_midi_error(midi::MidiError::timed_out("program U1:02"))},
      {"silence at the third read-back", silent_after("Verifying", 2),
       midi::fmt_midi_error(midi::MidiError::timed_out("program U1:04"))},
      {"the second slot reads back corrupted",
       faults_at({{"Writing", 1, WriteFault::Corrupt}, {"Writing", 2, WriteFault::None}}),
       "Verification failed for U1:03"},
  };
  for (const auto& c : cases) {
    Connected r;
    // The rows come from the read command itself, so their ids and fingerprints are the ones a UI
    // would be holding when it starts the write.
    auto read = call_device(r.app, read_programs_command, "read_programs",
                            Json{{"selection", "U1:01-05"}});
    ASSERT_TRUE(read) << c.what << ": " << read.error();
    std::vector<PatchSummary> shown;
    std::set<std::uint32_t> ids_before;
    for (const auto& row : (*read)["patches"]) {
      PatchSummary s;
      s.id = row["id"].get<std::uint32_t>();
      s.location = row["location"].get<std::string>();
      s.fingerprint = row["fingerprint"].get<std::string>();
      shown.push_back(s);
      ids_before.insert(s.id);
    }
    // Each target gets its own File entry as source. The seed is 7 plus the number of writes
    // collected so far, giving 7, 8 and 9. The ids of these entries also go into ids_before, since
    // a failed run must not drop them either.
    Json writes = Json::array();
    for (const char* target : {"U1:02", "U1:03", "U1:04"}) {
      const auto seed = static_cast<std::uint32_t>(writes.size()) + 7u;
      auto file = r.add(EntryOrigin::File, std::nullopt, make_program(seed, target));
      writes.push_back(Json{{"id", file.id}, {"target", target}});
      ids_before.insert(file.id);
    }
    // Armed only now, so that the read above and the preparation of the entries run without the
    // fault.
    c.arm(r);
    auto written =
        call_device(r.app, write_programs_command, "write_programs", Json{{"writes", writes}});
    r.app->on_emit = nullptr;
    // The instrument must answer normally again before the old rows are put to use below.
    r.synth.set_faults({});
    ASSERT_FALSE(written) << c.what;
    ASSERT_EQ(r.backup_files().size(), 1u) << c.what;
    EXPECT_EQ(written.error(), c.text + ". The previous contents are saved in " +
                                   display_path(r.backups() / r.backup_files()[0]))
        << c.what;

    // Comparing the full sets catches both kinds of change: an old id that disappeared and a new
    // one that was registered by the failed run.
    std::set<std::uint32_t> ids_after;
    for (const auto& [id, e] : r.state().library.lock()->entries) ids_after.insert(id);
    EXPECT_EQ(ids_after, ids_before) << c.what;
    EXPECT_EQ(testing::use_rows(r, shown), "") << c.what;
  }
}

// The restore point must be complete before the first dump. Each case breaks it in another way,
// and the run must end with only the backup requests sent and the slots unchanged.
TEST(GuardedWrite, NothingIsSentWhenTheRestorePointCannotBeSaved) {
  struct Case {
    std::string what;
    std::function<void(Connected&)> arm;
    std::function<void(Connected&)> disarm;
    std::function<std::string(Connected&)> text;
  };
  // Static, so that the lambdas below can reach it without capturing it. Being optional, it lets
  // one lambda start the limit and another end it.
  static std::optional<velmar::testing::FileSizeLimit> size_limit;
  const std::vector<Case> cases{
      {"backups folder unknown",
       [](Connected& r) {
         r.app->fail_documents_dir = true;
         r.app->fail_home_dir = true;
       },
       [](Connected&) {}, [](Connected&) { return std::string("unknown path"); }},
      {"backups folder can't be created",
       [](Connected& r) {
         // A plain file now stands where the Documents folder was, so creating a folder beneath it
         // fails with ENOTDIR.
         fs::remove_all(r.app->root() / "Documents");
         velmar::testing::write_file(r.app->root() / "Documents", "a file");
       },
       [](Connected&) {},
       [](Connected& r) {
         return fs_error("Creating", r.backups(), std::error_code(ENOTDIR, std::system_category()));
       }},
      {"restore point can't be written (disk full)",
       [](Connected& r) {
         fs::create_directories(r.backups());
         // A file-size limit makes the write fail part-way, as a full disk would.
         size_limit.emplace(1000);
         r.app->on_emit = nullptr;
       },
       [](Connected&) { size_limit.reset(); },
       [](Connected&) { return std::string("File too large (os error 27)"); }},
  };
  for (const auto& c : cases) {
    Connected r;
    c.arm(r);
    auto result = r.run({"U1:01", "U1:02"});
    // Undone before the first assertion: a failing ASSERT leaves the test at once, and the static
    // size limit would then stay in force for the tests that follow.
    c.disarm(r);
    ASSERT_FALSE(result) << c.what;
    const std::string expected = c.text(r);
    // The name of the restore point isn't known in advance in this case, so the start and the end
    // of the message are checked separately.
    if (c.what.find("disk full") != std::string::npos) {
      EXPECT_EQ(result.error().rfind("Writing " + display_path(r.backups()) + "/before-write-", 0),
                0u)
          << result.error();
      EXPECT_TRUE(result.error().ends_with(expected)) << result.error();
      EXPECT_TRUE(r.backup_files().empty()) << "no partial file is left";
    } else {
      EXPECT_EQ(result.error(), expected) << c.what;
    }
    EXPECT_EQ(r.traffic(), (std::vector<std::string>{"request U1:01", "request U1:02"})) << c.what;
    EXPECT_EQ(core::program_name(r.synth.program(loc("U1:01"))), "Sim U1:01");
    EXPECT_EQ(r.synth_entries(), 0u);
  }
}

TEST(GuardedWrite, CountsItselfUnderWayFromTheFirstBackupReadToTheLastReadBack) {
  struct Case {
    std::string what;
    std::string stop_at;  // the progress label (prefix) at which the run is spoilt, or none
    std::function<void(Connected&)> spoil;
    bool succeeds;
  };
  const std::vector<Case> cases{
      {"a run to its end", "", nullptr, true},
      {"a cancel while backing up", "Backing up U1:02",
       [](Connected& r) { r.state().cancel_flag = true; }, false},
      {"silence at the read-back", "Verifying U1:02",
       [](Connected& r) { r.synth.set_faults(testing::silent()); }, false},
  };
  for (const auto& c : cases) {
    Connected r;
    std::vector<unsigned> seen;
    r.app->on_emit = testing::on_progress([&](const Json& p) {
      // The count is sampled before the run is spoilt, so it shows the state in which the event
      // was emitted. The run without a stopping point has no spoil function, and calling an empty
      // std::function would throw, so stop_at is tested first.
      seen.push_back(r.state().writes_under_way.load());
      if (!c.stop_at.empty() && p["label"].get<std::string>().rfind(c.stop_at, 0) == 0) c.spoil(r);
    });
    EXPECT_EQ(r.state().writes_under_way.load(), 0u) << c.what;
    auto result = r.run({"U1:01", "U1:02", "U1:03"});
    r.app->on_emit = nullptr;
    EXPECT_EQ(static_cast<bool>(result), c.succeeds) << c.what;
    // all_of is true for an empty range, so the check below means something only if at least one
    // event was seen.
    ASSERT_FALSE(seen.empty()) << c.what;
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](unsigned n) { return n == 1; })) << c.what;
    // The count is lowered by a destructor, so it returns to zero after an early return just as
    // after a full run.
    EXPECT_EQ(r.state().writes_under_way.load(), 0u) << c.what;
  }
  // Without a connection nothing runs and nothing is counted.
  testing::AppFixture f;
  ASSERT_FALSE(guarded_write(GuardedRequest{*f.app, f.state(), {loc("U1:01")},
                                            Connected::fresh_programs(), "Writing", KIND_WRITE}));
  EXPECT_EQ(f.state().writes_under_way.load(), 0u);
}

// Opening the device session is the first thing a run does. When that fails, the cancel flag
// hasn't been cleared, the pending note is still recorded, and there is neither a backups folder
// nor a progress event.
TEST(GuardedWrite, NotConnectedTouchesNothing) {
  testing::AppFixture f;
  auto& app = *f.app;
  auto* state = &f.state();
  state->pending_note.lock()->emplace(PendingNote{1, 1, 60});
  state->cancel_flag = true;
  auto result = guarded_write(
      GuardedRequest{app, *state, {loc("U1:01")}, Connected::fresh_programs(), "Writing",
                     KIND_WRITE});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Not connected to a Prophet 12");
  EXPECT_TRUE(state->pending_note.lock()->has_value());
  EXPECT_TRUE(state->cancel_flag);
  EXPECT_FALSE(fs::exists(app.root() / "Documents" / "Prophet 12 Backups"));
  EXPECT_TRUE(app.events().empty());
}

// The rule is called with the backup, after the restore point has been written and before the
// first dump. Its error therefore carries the path of the file, and the single backup request is
// all the traffic there is.
TEST(GuardedWrite, AFailingItemRuleSendsNothingButNamesTheRestorePoint) {
  Connected r;
  auto result =
      r.run({"U1:01"},
            [](const BackupList&, const SlotPrograms&) -> tl::expected<WriteItems, std::string> {
              return tl::make_unexpected(std::string("invalid name: bad"));
            });
  ASSERT_FALSE(result);
  ASSERT_EQ(r.backup_files().size(), 1u);
  EXPECT_EQ(result.error(), "invalid name: bad. The previous contents are saved in " +
                                display_path(r.backups() / r.backup_files()[0]));
  EXPECT_EQ(r.traffic(), std::vector<std::string>{"request U1:01"});
}

// guarded_write ignores the outcome of its progress reports, so a UI that can't be reached doesn't
// stop a write that is under way.
TEST(GuardedWrite, FailedProgressEmitsChangeNothing) {
  Connected r;
  r.app->fail_emit = true;
  auto result = r.run({"U1:01", "U1:02"});
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->written.size(), 2u);
}

}  // namespace
}  // namespace velmar::commands
