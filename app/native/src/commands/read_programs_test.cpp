/*
 * Runs the read command against a simulated instrument and checks its JSON answer together with
 * the messages the instrument received, the progress events and the library entries. The tests
 * inject cancels and most faults from the progress callback, which runs between the arrival of one
 * program and the request for the next, so a read can be stopped at an exact slot. Callbacks and
 * faults live in the shared fixture, so a test that reads several times has to reset them between
 * reads.
 */
#include "read_programs.hpp"

#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "connection_commands.hpp"
#include "command_fixtures.hpp"
#include "velmar/midi/error.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::call_device;
using velmar::testing::SimBytes;
using velmar::testing::SimulatedProphet;

// Connected to the simulated instrument, with short reply time-outs.
struct ReadTest : ::testing::Test {
  testing::Connected f{std::chrono::milliseconds(150)};
  // Starts with an empty event list, so that progress() counts just the events of the reads a test
  // makes.
  ReadTest() { f.app->clear_events(); }
  Answer read_args(Json args) {
    return call_device(f.app, read_programs_command, "read_programs", std::move(args));
  }
  Answer read(const std::string& selection) { return read_args({{"selection", selection}}); }
  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& e : f.app->events_named("progress")) out.push_back(e.payload);
    return out;
  }
};

// Turns a row of the JSON answer back into a PatchSummary, the form in which use_rows takes the
// rows the UI would still be showing. A null location leaves that field at its default.
PatchSummary summary_of(const Json& row) {
  PatchSummary s;
  s.id = row["id"].get<std::uint32_t>();
  if (!row["location"].is_null()) s.location = row["location"].get<std::string>();
  s.name = row["name"].get<std::string>();
  s.layerB = row["layerB"].get<std::string>();
  s.fingerprint = row["fingerprint"].get<std::string>();
  return s;
}

std::string sim_name(Location l) { return core::program_name(SimulatedProphet::default_program(l)); }

TEST_F(ReadTest, ReadsABankWithOneProgressEventPerSlot) {
  auto r = read("U3");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["complete"], true);
  const Json& patches = (*r)["patches"];
  ASSERT_EQ(patches.size(), 99u);
  const auto events = progress();
  ASSERT_EQ(events.size(), 99u);
  for (std::uint8_t i = 0; i < 99; ++i) {
    // Bank and program both count from 0: U3:01 is {2, 0} and U3:99 is {2, 98}.
    const Location slot{2, i};
    const std::string text = core::fmt_location(slot);
    EXPECT_EQ(patches[i]["location"], text);
    EXPECT_EQ(patches[i]["name"], sim_name(slot));
    EXPECT_EQ(patches[i]["fingerprint"],
              core::compute_fingerprint(SimulatedProphet::default_program(slot)));
    // Comparing the dumped text is stricter than comparing JSON values, where 1 and 1.0 would
    // count as equal.
    EXPECT_EQ(events[i].dump(), Json({{"label", "Reading " + text + " " + sim_name(slot)},
                                      {"done", i + 1},
                                      {"total", 99}})
                                    .dump());
  }
  auto library = f.state().library.lock();
  EXPECT_EQ(library->entries.size(), 99u);
  EXPECT_EQ(library->entries.at(patches[5]["id"].get<std::uint32_t>()).origin, EntryOrigin::Synth);
}

TEST_F(ReadTest, ReadsSlotsInOrderOnceEachAndReplacesEarlierReads) {
  auto first = read("U2:01, U1:01,U1:01");
  ASSERT_TRUE(first) << first.error();
  ASSERT_EQ((*first)["patches"].size(), 2u);
  EXPECT_EQ((*first)["patches"][0]["location"], "U1:01");
  EXPECT_EQ((*first)["patches"][1]["location"], "U2:01");
  // Only the two program requests went out, U1:01 first.
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 2u);
  // The two bytes before the closing 0xF7 are the zero-based bank and program: 0, 0 for U1:01 and
  // 1, 0 for U2:01.
  EXPECT_EQ(sent[0].bytes, (SimBytes{0xF0, 0x01, 0x2A, 0x05, 0, 0, 0xF7}));
  EXPECT_EQ(sent[1].bytes, (SimBytes{0xF0, 0x01, 0x2A, 0x05, 1, 0, 0xF7}));

  auto again = read("U1:01");
  ASSERT_TRUE(again);
  const auto old_id = (*first)["patches"][0]["id"].get<std::uint32_t>();
  const auto new_id = (*again)["patches"][0]["id"].get<std::uint32_t>();
  EXPECT_NE(old_id, new_id);
  EXPECT_FALSE(f.has_entry(old_id));
  EXPECT_TRUE(f.has_entry(new_id));
  // The second read replaced the entry of U1:01 and left that of U2:01 alone, so the count stays
  // at two.
  EXPECT_EQ(f.entry_count(), 2u);
}

TEST_F(ReadTest, CancelAfterSomeSlotsAnswersThoseSlotsIncomplete) {
  for (std::uint64_t k : {1u, 3u}) {
    f.app->clear_events();
    // The flag is set while the event of slot k goes out, when its program has already arrived.
    // The loop sees it before asking for slot k + 1, so k = 3 gives three patches and three
    // events.
    f.app->on_emit = [&, k](std::string_view, const Json& payload) {
      if (payload["done"] == k) f.state().cancel_flag.store(true);
    };
    auto r = read("U1:01-10");
    f.app->on_emit = nullptr;
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["complete"], false);
    EXPECT_EQ((*r)["patches"].size(), k);
    EXPECT_EQ(progress().size(), k);
  }
}

TEST_F(ReadTest, ACancelBeforeTheReadHasNoEffect) {
  f.state().cancel_flag.store(true);
  auto r = read("U1:01-03");
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["complete"], true);
  EXPECT_EQ((*r)["patches"].size(), 3u);
}

TEST_F(ReadTest, ATimeOutMidReadFailsAndRegistersNothing) {
  f.app->on_emit = [&](std::string_view, const Json& payload) {
    // The instrument falls silent after the second event, so it is the request for U1:03 that
    // times out. The two programs already received are dropped with the failed read.
    if (payload["done"] == 2) f.synth.set_faults(testing::silent());
  };
  auto r = read("U1:01-05");
  f.app->on_emit = nullptr;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "timed out waiting for program U1:03 (is MIDI SysEx Enable on and SysEx Cable set to "
            "this port?)");
  EXPECT_EQ(progress().size(), 2u);
  EXPECT_EQ(f.entry_count(), 0u);
}

// The UI keeps the rows of the first read when a second one fails, so they must stay usable.
TEST_F(ReadTest, AFailedSecondReadLeavesTheRowsOfTheFirstOneUsable) {
  // One way to stop the second read: `arm` sets up the fault or cancel for slot k just before that
  // read starts.
  struct Case {
    std::string what;
    std::size_t k;  // the slot (1-based) at which the second read stops
    std::function<void(std::size_t)> arm;
    std::string error;  // the second read's answer; empty: it succeeds
  };
  const auto silent_at = [&](std::size_t k) {
    // Before the first slot there is no progress event to hook into, so the fault is set at once.
    // For k = 40 it is set by the event of slot 39.
    if (k == 1) return f.synth.set_faults(testing::silent());
    f.app->on_emit = testing::on_progress([this, k](const Json& p) {
      if (p["done"] == k - 1) f.synth.set_faults(testing::silent());
    });
  };
  const auto send_fails_at = [&](std::size_t k) {
    velmar::testing::SimulatorFaults faults;
    faults.fail_send = k;  // one request per slot
    f.synth.set_faults(faults);
  };
  const auto cancel_after = [&](std::size_t k) {
    f.app->on_emit = testing::on_progress([this, k](const Json& p) {
      if (p["done"] == k) f.state().cancel_flag.store(true);
    });
  };
  const auto timed_out = [](std::string_view slot) {
    return midi::fmt_midi_error(midi::MidiError::timed_out(fmt::format("program {}", slot)));
  };
  const std::string send_failed =
      midi::fmt_midi_error(midi::MidiError::send_failed("simulated send failure"));
  // The failure at slot 99 comes when 98 programs have already been received, which shows that
  // none of them is registered ahead of the end.
  const std::vector<Case> cases{
      {"silence at the first slot", 1, silent_at, timed_out("U1:01")},
      {"silence at the 40th slot", 40, silent_at, timed_out("U1:40")},
      {"send failure at the 99th slot", 99, send_fails_at, send_failed},
      {"send failure at the 2nd slot", 2, send_fails_at, send_failed},
      {"cancel after the 3rd slot", 3, cancel_after, ""},
  };
  for (const auto& c : cases) {
    // Each case begins with a complete read without faults, so its rows don't depend on how the
    // case before it ended.
    f.synth.set_faults({});
    auto first = read("U1");
    ASSERT_TRUE(first) << c.what << ": " << first.error();
    std::vector<PatchSummary> shown;
    for (const auto& row : (*first)["patches"]) shown.push_back(summary_of(row));
    ASSERT_EQ(shown.size(), 99u);
    std::set<std::uint32_t> ids_before;
    for (const auto& [id, e] : f.state().library.lock()->entries) ids_before.insert(id);

    c.arm(c.k);
    auto second = read("U1");
    f.app->on_emit = nullptr;
    f.synth.set_faults({});
    std::vector<PatchSummary> rows;
    // Samples the first row, the row at which the second read stopped and the last one. The set
    // drops repeats: k = 40 gives the indexes 0, 39 and 98, while k = 1 and k = 99 both give 0 and
    // 98.
    for (std::size_t i : std::set<std::size_t>{0, c.k - 1, 98}) rows.push_back(shown[i]);
    if (c.error.empty()) {
      ASSERT_TRUE(second) << c.what << ": " << second.error();
      ASSERT_EQ((*second)["patches"].size(), c.k) << c.what;
      EXPECT_EQ((*second)["complete"], false) << c.what;
      // The slots read again have new rows; the others keep theirs.
      rows = {summary_of((*second)["patches"][0]), shown[c.k], shown[98]};
      EXPECT_FALSE(f.has_entry(shown[0].id)) << c.what;
    } else {
      ASSERT_FALSE(second) << c.what;
      EXPECT_EQ(second.error(), c.error) << c.what;
      std::set<std::uint32_t> ids_after;
      for (const auto& [id, e] : f.state().library.lock()->entries) ids_after.insert(id);
      // Equal id sets mean that the failed read neither added an entry nor replaced one.
      EXPECT_EQ(ids_after, ids_before) << c.what;
    }
    EXPECT_EQ(testing::use_rows(f, rows), "") << c.what;
  }
}

TEST_F(ReadTest, FailedProgressEventsDoNotChangeTheAnswer) {
  // With failing events the read still runs to its end, because read_slots doesn't let the outcome
  // of an event decide anything.
  f.app->fail_emit = true;
  auto r = read("F1:99");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["patches"][0]["name"], sim_name(Location{4, 98}));
  EXPECT_TRUE(progress().empty());
}

TEST_F(ReadTest, ReleasesThePendingNoteFirst) {
  *f.state().pending_note.lock() = PendingNote{1, 2, 64};
  ASSERT_TRUE(read("U1:01"));
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 2u);
  // 0x81 is a MIDI note-off on the second channel, here for key 64 with velocity 0. It has to go
  // out ahead of the program request.
  EXPECT_EQ(sent[0].bytes, (SimBytes{0x81, 64, 0}));
  EXPECT_FALSE(f.state().pending_note.lock()->has_value());
}

TEST_F(ReadTest, RefusalsComeBeforeAnythingIsSent) {
  auto missing = read_args(Json::object());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `selection` for command `read_programs`: command read_programs missing "
            "required key selection");
  auto bad = read("U9");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), core::parse_selection("U9").error().message());
  EXPECT_TRUE(f.synth.received().empty());

  // Without a connection the bad selection still gets the parser's text, which shows that parsing
  // comes first. A valid selection gets as far as the missing connection.
  f.state().connection.lock()->reset();
  auto bad_unconnected = read("U9");
  ASSERT_FALSE(bad_unconnected);
  EXPECT_EQ(bad_unconnected.error(), bad.error());
  f.state().cancel_flag.store(true);
  auto unconnected = read("U1");
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error(), "Not connected to a Prophet 12");
  EXPECT_TRUE(f.state().cancel_flag.load());  // untouched without a connection
}

}  // namespace
}  // namespace velmar::commands
