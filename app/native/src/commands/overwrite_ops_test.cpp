#include "overwrite_ops.hpp"

#include <gtest/gtest.h>

#include "test_fixtures.hpp"
#include "velmar/core/location.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::make_program;

Location loc(std::string_view text) { return core::parse_location(text).value(); }

std::vector<args::TextPair> pairs_of(std::initializer_list<std::pair<const char*, const char*>> ps) {
  std::vector<args::TextPair> out;
  for (const auto& [a, b] : ps) out.push_back({a, b});
  return out;
}

const std::string kNotMoved = "Those moves would overwrite patches that aren't moved anywhere";

TEST(CheckMoves, PermutationsPassAndEverythingElseIsRefusedInOrder) {
  struct Case {
    std::vector<args::TextPair> moves;
    std::string error;  // empty: accepted
    MoveMap expected;
  };
  const std::vector<Case> cases{
      {pairs_of({{"U1:01", "U1:02"}}), kNotMoved, {}},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:02", "U1:01"}}), "",
       {{loc("U1:01"), loc("U1:02")}, {loc("U1:02"), loc("U1:01")}}},
      {pairs_of({{"U1:01", "U1:03"}, {"U1:02", "U1:01"}, {"U1:03", "U1:02"}}), "",
       {{loc("U1:03"), loc("U1:01")}, {loc("U1:01"), loc("U1:02")}, {loc("U1:02"), loc("U1:03")}}},
      {pairs_of({{"U1:05", "U1:05"}}), "", {{loc("U1:05"), loc("U1:05")}}},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:01", "U1:03"}}), "U1:01 can only be moved to one slot", {}},
      {pairs_of({{"U1:01", "U1:03"}, {"U1:02", "U1:03"}}), "Several patches would be moved to U1:03",
       {}},
      {pairs_of({{"U1:01", "F1:01"}}), "F1:01 is in a Factory bank, which is read-only", {}},
      {pairs_of({{"F1:02", "F1:01"}}), "F1:02 is in a Factory bank, which is read-only", {}},
      {pairs_of({{"U1:01", "U9:01"}, {"F1:01", "U1:01"}}),
       "invalid location \"U9:01\" (expected e.g. U1:05 or F3:99)", {}},
      {pairs_of({{" u1:1 ", "U1:01"}}), "", {{loc("U1:01"), loc("U1:01")}}},
      {{}, "Nothing to move", {}},
      // A shift: everything moves one down and the last one wraps round to the front.
      {pairs_of({{"U1:01", "U1:02"}, {"U1:02", "U1:03"}, {"U1:03", "U1:04"}, {"U1:04", "U1:01"}}),
       "",
       {{loc("U1:02"), loc("U1:01")}, {loc("U1:03"), loc("U1:02")}, {loc("U1:04"), loc("U1:03")},
        {loc("U1:01"), loc("U1:04")}}},
      // Moving a block without saying where the displaced patches go.
      {pairs_of({{"U1:01", "U1:03"}, {"U1:02", "U1:04"}, {"U1:03", "U1:05"}}), kNotMoved, {}},
  };
  for (const auto& c : cases) {
    auto r = check_moves(c.moves);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

TEST(CheckSwaps, PairsMapBothWaysAndRefusalsComeInOrder) {
  struct Case {
    std::vector<args::TextPair> pairs;
    std::string error;
  };
  const std::vector<Case> cases{
      {pairs_of({{"U1:01", "U1:01"}}), "U1:01 can't be swapped with itself"},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:02", "U1:03"}}),
       "U1:02 can only take part in one swap at a time"},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:01", "U1:01"}}),
       "U1:01 can only take part in one swap at a time"},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:03", "U1:01"}}),
       "U1:01 can only take part in one swap at a time"},
      {pairs_of({{"F2:01", "U1:01"}}), "F2:01 is in a Factory bank, which is read-only"},
      {pairs_of({{"U1:01", "F4:99"}}), "F4:99 is in a Factory bank, which is read-only"},
      {pairs_of({{"U1:01", "U1:100"}}), "invalid location \"U1:100\" (expected e.g. U1:05 or F3:99)"},
      {{}, "Nothing to swap"},
  };
  for (const auto& c : cases) {
    auto r = check_swaps(c.pairs);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  auto ok = check_swaps(pairs_of({{"U1:01", "U4:99"}, {"U2:05", "U1:02"}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (PartnerMap{{loc("U1:01"), loc("U4:99")},
                             {loc("U4:99"), loc("U1:01")},
                             {loc("U2:05"), loc("U1:02")},
                             {loc("U1:02"), loc("U2:05")}}));
}

TEST(KeepUserSlots, DropsFactoryBanksOnly) {
  SlotPrograms all{{loc("U1:01"), make_program(1, "A")},
                   {loc("U4:99"), make_program(2, "B")},
                   {loc("F1:01"), make_program(3, "C")},
                   {loc("F4:99"), make_program(4, "D")}};
  auto kept = keep_user_slots(all);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept.at(loc("U1:01")), all.at(loc("U1:01")));
  EXPECT_EQ(kept.at(loc("U4:99")), all.at(loc("U4:99")));
}

// Refused requests never reach the instrument, so they answer the same without one.
TEST(OverwriteChecks, RefusedRequestsAnswerTheirTextWithoutAConnection) {
  AppFixture f;
  auto file = f.add(EntryOrigin::File, loc("U1:01"), make_program(1, "File"));
  auto factory = f.add(EntryOrigin::Synth, loc("F2:10"), make_program(2, "Factory"));
  const std::string unknown = "Unknown patch id 999";

  struct Case {
    std::string what;
    std::function<std::string()> run;
    std::string expected;
  };
  auto w = [&](std::vector<WriteRequest> writes) {
    return [&f, writes] { return write_programs_blocking(*f.app, writes).error(); };
  };
  auto rn = [&](std::vector<RenameRequest> renames) {
    return [&f, renames] { return rename_programs_blocking(*f.app, renames).error(); };
  };
  const std::vector<Case> cases{
      {"two writes to one slot", w({{file.id, "U1:05"}, {file.id, "U1:05"}}),
       "Several patches would be written to the same slot"},
      {"unknown id before the duplicate", w({{file.id, "U1:05"}, {999, "U1:05"}}), unknown},
      {"factory target before the unknown id", w({{999, "F1:01"}}),
       "F1:01 is in a Factory bank, which is read-only"},
      {"bad target", w({{file.id, "U1-05"}}),
       "invalid location \"U1-05\" (expected e.g. U1:05 or F3:99)"},
      {"layer b unknown id before bad target",
       [&] { return copy_to_layer_b_blocking(*f.app, 999, "nowhere").error(); }, unknown},
      {"layer b factory target",
       [&] { return copy_to_layer_b_blocking(*f.app, file.id, "F1:05").error(); },
       "F1:05 is in a Factory bank, which is read-only"},
      {"move refused",
       [&] { return move_programs_blocking(*f.app, pairs_of({{"U1:01", "U1:02"}})).error(); },
       kNotMoved},
      {"swap refused", [&] { return swap_programs_blocking(*f.app, {}).error(); },
       "Nothing to swap"},
      {"rename of a factory slot", rn({{factory.id, "New"}}),
       "F2:10 is in a Factory bank, which is read-only. Copy the patch to a User slot to rename "
       "it."},
      {"rename with a bad name last", rn({{file.id, "Fine"}, {file.id, "123456789012345678901"}}),
       "invalid name: \"123456789012345678901\" is longer than 20 characters"},
      {"rename of an unknown id", rn({{999, "X"}}), unknown},
      {"not connected", w({{file.id, "U1:05"}}), "Not connected to a Prophet 12"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.expected) << c.what;

  // Nothing was partly applied by the refused renames.
  auto library = f.state().library.lock();
  EXPECT_EQ(core::program_name(*library->entries.at(file.id).program), "File");
}

TEST(RenamePrograms, FileEntriesOnlyNeedNoInstrument) {
  AppFixture f;
  auto a = f.add(EntryOrigin::File, loc("F2:10"), make_program(1, "A"));
  auto b = f.add(EntryOrigin::File, std::nullopt, make_program(2, "B"));
  auto r = rename_programs_blocking(*f.app, std::vector<RenameRequest>{
                                                {a.id, "First"}, {b.id, "Other"}, {a.id, "Second"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->backupPath);
  ASSERT_EQ(r->patches.size(), 3u);
  EXPECT_EQ(r->patches[0].name, "First");
  EXPECT_EQ(r->patches[1].name, "Other");
  EXPECT_EQ(r->patches[2].name, "Second");
  EXPECT_EQ(r->patches[2].id, a.id);
  EXPECT_EQ(r->patches[2].location, "F2:10");
  EXPECT_EQ(r->patches[2].fingerprint, a.fingerprint);
  EXPECT_FALSE(std::filesystem::exists(f.app->root() / "Documents" / "Prophet 12 Backups"));
}

TEST(RenamePrograms, AFailedInstrumentPartLeavesTheFileListUnchanged) {
  AppFixture f;
  auto file = f.add(EntryOrigin::File, loc("U1:01"), make_program(1, "Listed"));
  auto synth = f.add(EntryOrigin::Synth, loc("U1:02"), make_program(2, "OnSynth"));
  auto r = rename_programs_blocking(*f.app,
                                    std::vector<RenameRequest>{{file.id, "New"}, {synth.id, "X"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not connected to a Prophet 12");
  auto library = f.state().library.lock();
  EXPECT_EQ(core::program_name(*library->entries.at(file.id).program), "Listed");
}

}  // namespace
}  // namespace velmar::commands
