/*
 * Checks the JSON text of summaries and the rules of the program library: which entries a new one
 * replaces, how ids advance, and what closing or removing takes away. The tests add entries
 * through a fixture and keep the returned summaries, whose ids then show which entries are still
 * present. Expected ids rely on a fresh fixture counting from 0.
 */
#include "state.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::make_program;

// Both numbers count from zero while the text counts slots from one: {0, 4} prints as U1:05 and
// {5, 16} as F2:17.
constexpr Location U1_05{0, 4};
constexpr Location F2_17{5, 16};

// Compares the dumped text, not parsed values, so key order and spacing count as well. A JSON type
// that sorts its keys would put fingerprint first and fail.
TEST(PatchSummary, JsonIsCompactWithKeysInOrderAndNullForNoLocation) {
  const Program p = make_program(1, "Fat Bass", "Strings");
  struct Case {
    std::optional<Location> location;
    std::string location_json;
  };
  for (const Case& c : {Case{U1_05, "\"U1:05\""}, Case{F2_17, "\"F2:17\""},
                        Case{std::nullopt, "null"}}) {
    const PatchSummary s = summarize_program(7, c.location, p);
    EXPECT_EQ(to_json(s).dump(),
              "{\"id\":7,\"location\":" + c.location_json +
                  ",\"name\":\"Fat Bass\",\"layerB\":\"Strings\",\"fingerprint\":\"" +
                  core::compute_fingerprint(p) + "\"}");
  }
}

// Five entries are left at the end: both File entries, the Synth entry at F2:17, the new one at
// U1:05 and the second one without a location.
TEST(RegisterProgram, SynthEntryReplacesOnlyTheSynthEntryOfItsSlot) {
  AppFixture f;
  const auto old_synth = f.add(EntryOrigin::Synth, U1_05, make_program(1, "Old"));
  const auto file_a = f.add(EntryOrigin::File, U1_05, make_program(2, "File A"));
  const auto file_b = f.add(EntryOrigin::File, U1_05, make_program(3, "File B"));
  const auto other_slot = f.add(EntryOrigin::Synth, F2_17, make_program(4, "Other"));
  const auto no_slot = f.add(EntryOrigin::Synth, std::nullopt, make_program(5, "Edit"));

  const auto fresh = f.add(EntryOrigin::Synth, U1_05, make_program(6, "New"));

  EXPECT_NE(fresh.id, old_synth.id);
  EXPECT_FALSE(f.has_entry(old_synth.id));
  for (auto id : {file_a.id, file_b.id, other_slot.id, no_slot.id, fresh.id}) {
    EXPECT_TRUE(f.has_entry(id)) << id;
  }
  // Absent locations count as equal to each other.
  const auto second_edit = f.add(EntryOrigin::Synth, std::nullopt, make_program(7, "Edit 2"));
  EXPECT_FALSE(f.has_entry(no_slot.id));
  EXPECT_TRUE(f.has_entry(second_edit.id));
  EXPECT_EQ(f.entry_count(), 5u);
}

// Ids 0, 1 and 2 are given out, closing removes 0 and 1, and the next id is still 3: the counter
// does not go back to fill gaps.
TEST(RegisterProgram, IdsIncreaseAndAreNotReusedAfterCloseFile) {
  AppFixture f;
  const auto a = f.add(EntryOrigin::File, std::nullopt, make_program(1, "A"));
  const auto b = f.add(EntryOrigin::File, std::nullopt, make_program(2, "B"));
  const auto s = f.add(EntryOrigin::Synth, U1_05, make_program(3, "S"));
  EXPECT_EQ(a.id, 0u);
  EXPECT_EQ(b.id, 1u);
  EXPECT_EQ(s.id, 2u);

  EXPECT_EQ(close_file(f.state()), Json(nullptr));
  EXPECT_FALSE(f.has_entry(a.id));
  EXPECT_FALSE(f.has_entry(b.id));
  EXPECT_TRUE(f.has_entry(s.id));

  const auto c = f.add(EntryOrigin::File, std::nullopt, make_program(4, "C"));
  EXPECT_EQ(c.id, 3u);
  // A second close with no File entries changes nothing.
  close_file(f.state());
  close_file(f.state());
  EXPECT_EQ(f.entry_count(), 1u);
}

TEST(RegisterProgram, CounterWrapsAndAnIdStillPresentIsReplaced) {
  AppFixture f;
  const auto zero = f.add(EntryOrigin::File, std::nullopt, make_program(1, "Zero"));
  // Puts the counter at its maximum, 4294967295. The guard ends with this statement, so the mutex
  // is free again for later calls.
  f.state().library.lock()->next_id = std::numeric_limits<std::uint32_t>::max();
  const auto last = f.add(EntryOrigin::File, std::nullopt, make_program(2, "Last"));
  const auto wrapped = f.add(EntryOrigin::File, U1_05, make_program(3, "Wrapped"));
  EXPECT_EQ(last.id, std::numeric_limits<std::uint32_t>::max());
  // The add before this one took the maximum and wrapped the counter to 0, the id that Zero still
  // holds.
  EXPECT_EQ(wrapped.id, zero.id);
  // This named guard keeps the mutex until the test ends, so the checks below read through it and
  // must not lock the library again.
  auto library = f.state().library.lock();
  EXPECT_EQ(library->next_id, 1u);
  EXPECT_EQ(library->entries.size(), 2u);
  EXPECT_EQ(core::program_name(*library->entries.at(0).program), "Wrapped");
}

TEST(RemoveFileEntries, RemovesOnlyFileEntriesAmongTheIds) {
  AppFixture f;
  const auto synth = f.add(EntryOrigin::Synth, U1_05, make_program(1, "S"));
  const auto file_a = f.add(EntryOrigin::File, U1_05, make_program(2, "A"));
  const auto file_b = f.add(EntryOrigin::File, std::nullopt, make_program(3, "B"));
  // Covers a Synth id, a File id given twice and an id that was not registered; only file_a may
  // go.
  const std::vector<std::uint32_t> ids{synth.id, file_a.id, file_a.id, 999};
  remove_file_entries(*f.state().library.lock(), ids);
  EXPECT_TRUE(f.has_entry(synth.id));
  EXPECT_FALSE(f.has_entry(file_a.id));
  EXPECT_TRUE(f.has_entry(file_b.id));
}

TEST(Cancel, SetsTheFlagAndAnswersNull) {
  AppFixture f;
  EXPECT_FALSE(f.state().cancel_flag.load());
  EXPECT_EQ(cancel(f.state()), Json(nullptr));
  EXPECT_TRUE(f.state().cancel_flag.load());
}

}  // namespace
}  // namespace velmar::commands
