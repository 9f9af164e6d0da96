#include "read_programs.hpp"

#include <gtest/gtest.h>

#include "connection_commands.hpp"
#include "test_fixtures.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::call_device;
using velmar::testing::SimBytes;
using velmar::testing::SimulatedProphet;

// Connected to the simulated instrument, with short reply time-outs.
struct ReadTest : ::testing::Test {
  AppFixture f;
  ReadTest() {
    f.connect_simulator(std::chrono::milliseconds(150));
    f.app->clear_events();
  }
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
    const Location slot{2, i};
    const std::string text = core::fmt_location(slot);
    EXPECT_EQ(patches[i]["location"], text);
    EXPECT_EQ(patches[i]["name"], sim_name(slot));
    EXPECT_EQ(patches[i]["fingerprint"],
              core::compute_fingerprint(SimulatedProphet::default_program(slot)));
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
  EXPECT_EQ(sent[0].bytes, (SimBytes{0xF0, 0x01, 0x2A, 0x05, 0, 0, 0xF7}));
  EXPECT_EQ(sent[1].bytes, (SimBytes{0xF0, 0x01, 0x2A, 0x05, 1, 0, 0xF7}));

  auto again = read("U1:01");
  ASSERT_TRUE(again);
  const auto old_id = (*first)["patches"][0]["id"].get<std::uint32_t>();
  const auto new_id = (*again)["patches"][0]["id"].get<std::uint32_t>();
  EXPECT_NE(old_id, new_id);
  EXPECT_FALSE(f.has_entry(old_id));
  EXPECT_TRUE(f.has_entry(new_id));
  EXPECT_EQ(f.entry_count(), 2u);
}

TEST_F(ReadTest, CancelAfterSomeSlotsAnswersThoseSlotsIncomplete) {
  for (std::uint64_t k : {1u, 3u}) {
    f.app->clear_events();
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

TEST_F(ReadTest, ATimeOutMidReadFailsButKeepsTheSlotsReadBefore) {
  f.app->on_emit = [&](std::string_view, const Json& payload) {
    if (payload["done"] == 2) f.synth.set_faults(testing::silent());
  };
  auto r = read("U1:01-05");
  f.app->on_emit = nullptr;
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "timed out waiting for program U1:03 (is MIDI SysEx Enable on and SysEx Cable set to "
            "this port?)");
  EXPECT_EQ(progress().size(), 2u);
  auto library = f.state().library.lock();
  ASSERT_EQ(library->entries.size(), 2u);
  for (const auto& [id, entry] : library->entries) {
    EXPECT_EQ(entry.origin, EntryOrigin::Synth);
    EXPECT_LT(entry.location->program, 2);
  }
}

TEST_F(ReadTest, FailedProgressEventsDoNotChangeTheAnswer) {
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
