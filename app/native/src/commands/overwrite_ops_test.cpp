/*
 * Checks that operations which overwrite patch slots can be refused, carried out and undone. The
 * first tests give literal requests to the checking functions or to an app with no instrument; the
 * later ones run the same operations against a simulated instrument. There an operation goes
 * through three phases, backing up, writing and verifying, so n slots give 3n progress labels, and
 * the label positions used below rest on that. The last part crosses a table of operations with a
 * table of mishaps, takes the restore point's path from the answer or the error text, and restores
 * from it. The undo loops make a new Connected in each round, so no instrument contents carry
 * over.
 */
#include "overwrite_ops.hpp"

#include <filesystem>
#include <functional>
#include <future>

#include <gtest/gtest.h>

#include "file_io.hpp"
#include "init_template.hpp"
#include "restore_points.hpp"
#include "command_fixtures.hpp"
#include "velmar/core/location.hpp"
#include "velmar/midi/connection.hpp"
#include "velmar/midi/error.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::loc;
using testing::make_program;

// Turns literals into the list that the checking and blocking functions take. The given order is
// kept, because when several pairs are wrong the refusal tests expect the text for the earlier
// one.
std::vector<args::TextPair> pairs_of(
    std::initializer_list<std::pair<const char*, const char*>> ps) {
  std::vector<args::TextPair> out;
  for (const auto& [a, b] : ps) out.push_back({a, b});
  return out;
}

// Shared by the check table and the move_programs_blocking case, so both must answer with the same
// words.
const std::string kNotMoved = "Those moves would overwrite patches that aren't moved anywhere";

// A set of moves is accepted when the slots written to are also slots moved from, so no patch is
// lost. The table covers swaps, longer cycles and a move onto the same slot, then the requests
// that must be refused and the text for each.
TEST(CheckMoves, PermutationsPassAndEverythingElseIsRefusedInOrder) {
  struct Case {
    std::vector<args::TextPair> moves;
    std::string error;  // empty: accepted
    // Keyed by destination, with the source as the value. Moving U1:01 to U1:03 is therefore
    // expected as {U1:03, U1:01}, the reverse of how the request reads.
    MoveMap expected;
  };
  // Where two rules are broken, the row fixes which one is reported. F1:02 to F1:01 names the
  // source first, and U1:01 to U9:01 followed by a Factory source reports U9:01, because the first
  // pair is read before the second. The text " u1:1 " shows that spaces, lower case and a missing
  // leading zero are accepted and lead to U1:01.
  const std::vector<Case> cases{
      {pairs_of({{"U1:01", "U1:02"}}), kNotMoved, {}},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:02", "U1:01"}}),
       "",
       {{loc("U1:01"), loc("U1:02")}, {loc("U1:02"), loc("U1:01")}}},
      {pairs_of({{"U1:01", "U1:03"}, {"U1:02", "U1:01"}, {"U1:03", "U1:02"}}),
       "",
       {{loc("U1:03"), loc("U1:01")}, {loc("U1:01"), loc("U1:02")}, {loc("U1:02"), loc("U1:03")}}},
      {pairs_of({{"U1:05", "U1:05"}}), "", {{loc("U1:05"), loc("U1:05")}}},
      {pairs_of({{"U1:01", "U1:02"}, {"U1:01", "U1:03"}}),
       "U1:01 can only be moved to one slot",
       {}},
      {pairs_of({{"U1:01", "U1:03"}, {"U1:02", "U1:03"}}),
       "Several patches would be moved to U1:03",
       {}},
      {pairs_of({{"U1:01", "F1:01"}}), "F1:01 is in a Factory bank, which is read-only", {}},
      {pairs_of({{"F1:02", "F1:01"}}), "F1:02 is in a Factory bank, which is read-only", {}},
      {pairs_of({{"U1:01", "U9:01"}, {"F1:01", "U1:01"}}),
       "invalid location \"U9:01\" (expected e.g. U1:05 or F3:99)",
       {}},
      {pairs_of({{" u1:1 ", "U1:01"}}), "", {{loc("U1:01"), loc("U1:01")}}},
      {{}, "Nothing to move", {}},
      // A shift: everything moves one down and the last one wraps round to the front.
      {pairs_of({{"U1:01", "U1:02"}, {"U1:02", "U1:03"}, {"U1:03", "U1:04"}, {"U1:04", "U1:01"}}),
       "",
       {{loc("U1:02"), loc("U1:01")},
        {loc("U1:03"), loc("U1:02")},
        {loc("U1:04"), loc("U1:03")},
        {loc("U1:01"), loc("U1:04")}}},
      // Moving a block without saying where the displaced patches go.
      {pairs_of({{"U1:01", "U1:03"}, {"U1:02", "U1:04"}, {"U1:03", "U1:05"}}), kNotMoved, {}},
  };
  for (const auto& c : cases) {
    auto r = check_moves(c.moves);
    // An empty error text marks a row that must be accepted. The ASSERT in each branch keeps the
    // test from reading the value of a failure or the error of a success.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, c.expected);
    } else {
      ASSERT_FALSE(r) << c.error;
      EXPECT_EQ(r.error(), c.error);
    }
  }
}

// A swap uses both of its slots, so a slot may appear once in the whole request. Refusals come
// from the table, and one accepted request at the end shows the resulting map.
TEST(CheckSwaps, PairsMapBothWaysAndRefusalsComeInOrder) {
  struct Case {
    std::vector<args::TextPair> pairs;
    std::string error;
  };
  // The third row breaks two rules: U1:01 already belongs to the first pair and is then paired
  // with itself. The expected text shows that the check for an earlier use comes before the check
  // for a self-swap, which is reported only when the slot is new, as in the first row.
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
      {pairs_of({{"U1:01", "U1:100"}}),
       "invalid location \"U1:100\" (expected e.g. U1:05 or F3:99)"},
      {{}, "Nothing to swap"},
  };
  for (const auto& c : cases) {
    auto r = check_swaps(c.pairs);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // Each pair adds two entries, one per direction, so two pairs give four. Looking up either slot
  // then yields the slot whose contents it receives.
  auto ok = check_swaps(pairs_of({{"U1:01", "U4:99"}, {"U2:05", "U1:02"}}));
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(*ok, (PartnerMap{{loc("U1:01"), loc("U4:99")},
                             {loc("U4:99"), loc("U1:01")},
                             {loc("U2:05"), loc("U1:02")},
                             {loc("U1:02"), loc("U2:05")}}));
}

// Uses the first and last slots of the User and Factory ranges, U1:01, U4:99, F1:01 and F4:99, so
// a limit that is off by one bank at either end would change the result.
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
  // AppFixture has no instrument behind it, so an answer other than "Not connected to a Prophet
  // 12" proves that the request was turned down before a connection was needed.
  AppFixture f;
  auto file = f.add(EntryOrigin::File, loc("U1:01"), make_program(1, "File"));
  auto factory = f.add(EntryOrigin::Synth, loc("F2:10"), make_program(2, "Factory"));
  const std::string unknown = "Unknown patch id 999";

  struct Case {
    std::string what;
    std::function<std::string()> run;
    std::string expected;
  };
  // The list is captured by value because the closure runs later from the table, when this call's
  // parameter no longer exists. The fixture outlives the table and can be captured by reference.
  auto w = [&](std::vector<WriteRequest> writes) {
    return [&f, writes] { return write_programs_blocking(*f.app, writes).error(); };
  };
  auto rn = [&](std::vector<RenameRequest> renames) {
    return [&f, renames] { return rename_programs_blocking(*f.app, renames).error(); };
  };
  // The rows with two faults fix the order of checks, which differs between operations. A write
  // looks at the target before the id, so 999 to F1:01 reports the Factory bank, while a Layer B
  // copy looks at the id first, so 999 to "nowhere" reports the unknown id. The last row is a
  // valid write and is the one that gets as far as asking for the connection.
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
       [&] {
         return move_programs_blocking(*f.app, pairs_of({{"U1:01", "U1:02"}})).error();
       },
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
  // The rename to "Fine" was valid and came before the name with 21 characters. The name is still
  // "File", so the whole list has to be checked before the first entry is changed.
  EXPECT_EQ(core::program_name(*library->entries.at(file.id).program), "File");
}

// Renaming entries that came from a file changes just the library, so it works unconnected and
// leaves no restore point. Entry a lies at F2:10 and may still be renamed, since the Factory rule
// applies to patches read from the instrument, not to a location noted in a file.
TEST(RenamePrograms, FileEntriesOnlyNeedNoInstrument) {
  AppFixture f;
  auto a = f.add(EntryOrigin::File, loc("F2:10"), make_program(1, "A"));
  auto b = f.add(EntryOrigin::File, std::nullopt, make_program(2, "B"));
  auto r = rename_programs_blocking(
      *f.app, std::vector<RenameRequest>{{a.id, "First"}, {b.id, "Other"}, {a.id, "Second"}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->backupPath);
  ASSERT_EQ(r->patches.size(), 3u);
  // There is one row per request, in request order, showing the name as that request left it.
  // Entry a is asked for twice, so its rows read "First" and then "Second" rather than the final
  // name in both.
  EXPECT_EQ(r->patches[0].name, "First");
  EXPECT_EQ(r->patches[1].name, "Other");
  EXPECT_EQ(r->patches[2].name, "Second");
  EXPECT_EQ(r->patches[2].id, a.id);
  EXPECT_EQ(r->patches[2].location, "F2:10");
  // The fingerprint is the one the entry had before the renames, so a new name must not alter it.
  EXPECT_EQ(r->patches[2].fingerprint, a.fingerprint);
  EXPECT_FALSE(std::filesystem::exists(f.backups()));
}

// The file entry comes first in the request and could be renamed without an instrument. It must
// still wait for the instrument part, or this failure would leave the request half done.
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

// ---- against the simulated instrument ----

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::Connected;
using velmar::testing::SimulatedProphet;

// The JSON counterpart of pairs_of, used where a test goes through a command and its argument
// parsing instead of calling the blocking function.
Json pair_list(std::initializer_list<std::pair<const char*, const char*>> ps) {
  Json out = Json::array();
  for (const auto& [a, b] : ps) out.push_back(Json::array({a, b}));
  return out;
}

// Takes the program by value, so the caller's copy keeps its old name. It uses EXPECT because
// ASSERT can't be used in a function that returns a value.
core::Program renamed(core::Program p, std::string_view name) {
  EXPECT_TRUE(core::set_program_name(p, name));
  return p;
}

// Stores the template as one edit buffer dump at the path the init operation reads. A failed
// ASSERT leaves just this helper and the calling test carries on, so such a failure shows up
// twice.
void save_init_template(Connected& f, const core::Program& p) {
  auto path = init_template_path(*f.app).value();
  ASSERT_TRUE(write_syx_file(path, std::vector<core::SysexMessage>{core::EditBufferDump{p}}));
}

// Runs each operation, restores its restore point, then restores the point which that restore left
// behind. The instrument must go from before to after, back to before, and to after again.
TEST(Operations, EachOneIsUndoneByRestoringItsRestorePoint) {
  struct Case {
    std::string kind;  // the restore point's label
    std::function<Answer(Connected&)> run;
    // Gets the contents from before the operation. Index 0 to 9 are U1:01 to U1:10 and index 11 is
    // U4:99, so the number in the code is one less than the slot number in U1.
    std::function<void(Connected&, const std::vector<core::Program>& before)> check;
  };
  const std::vector<Case> cases{
      {"Write",
       [](Connected& f) {
         auto a = f.add(EntryOrigin::File, std::nullopt, make_program(1, "From file A"));
         auto b = f.add(EntryOrigin::Synth, loc("U1:09"), make_program(2, "Read before"));
         // The two requests are written differently on purpose of coverage: one as an object with
         // named fields, the other as an array of id and target. The command accepts both in one
         // list.
         return call_device(f.app, write_programs_command, "write_programs",
                            Json{{"writes", Json::array({Json{{"id", a.id}, {"target", "U1:03"}},
                                                         Json::array({b.id, "U1:01"})})}});
       },
       [](Connected& f, const auto&) {
         EXPECT_EQ(f.at("U1:03"), make_program(1, "From file A"));
         EXPECT_EQ(f.at("U1:01"), make_program(2, "Read before"));
         // Two slots give labels 0 and 1 for the backup, so index 2 is the first write. It names
         // U1:01 although U1:03 was requested first, which shows that slots are written in slot
         // order.
         EXPECT_EQ(f.progress_labels()[2], "Writing U1:01 Read before 1/2");
       }},
      {"Move",
       [](Connected& f) {
         return call_device(
             f.app, move_programs_command, "move_programs",
             Json{{"moves",
                   pair_list({{"U1:01", "U1:02"}, {"U1:02", "U1:03"}, {"U1:03", "U1:01"}})}});
       },
       [](Connected& f, const auto& before) {
         EXPECT_EQ(f.at("U1:02"), before[0]);
         EXPECT_EQ(f.at("U1:03"), before[1]);
         EXPECT_EQ(f.at("U1:01"), before[2]);
         // Three backups come first, so index 3 is the first write. The label pairs the slot being
         // overwritten with the patch that arrives there: U1:01 receives what was in U1:03.
         EXPECT_EQ(f.progress_labels()[3], "Moving U1:01 Sim U1:03 1/3");
       }},
      {"Swap",
       [](Connected& f) {
         return call_device(f.app, swap_programs_command, "swap_programs",
                            Json{{"pairs", pair_list({{"U1:01", "U4:99"}, {"U1:03", "U1:02"}})}});
       },
       [](Connected& f, const auto& before) {
         EXPECT_EQ(f.at("U1:01"), before[11]);
         EXPECT_EQ(f.at("U4:99"), before[0]);
         EXPECT_EQ(f.at("U1:02"), before[2]);
         EXPECT_EQ(f.at("U1:03"), before[1]);
       }},
      {"Initialize",
       [](Connected& f) {
         save_init_template(f, make_program(7, "Captured"));
         return call_device(f.app, init_programs_command, "init_programs",
                            Json{{"locations", Json::array({"U1:05", "U1:02", "u1:5"})}});
       },
       [](Connected& f, const auto&) {
         // The captured program is written with its name replaced by "Init Patch"; the name
         // "Captured" must not reach the slots.
         const auto expected = renamed(make_program(7, "Captured"), "Init Patch");
         EXPECT_EQ(f.at("U1:02"), expected);
         EXPECT_EQ(f.at("U1:05"), expected);
         EXPECT_EQ(f.dumps_sent(), 2u) << "a repeated slot is written once";
         EXPECT_EQ(f.progress_labels()[2], "Initializing U1:02 Init Patch 1/2");
       }},
      {"Layer B copy",
       [](Connected& f) {
         auto src = f.add(EntryOrigin::File, std::nullopt, make_program(3, "Pad", "Strings"));
         return call_device(f.app, copy_to_layer_b_command, "copy_to_layer_b",
                            Json{{"id", src.id}, {"target", "U1:04"}});
       },
       [](Connected& f, const auto& before) {
         EXPECT_EQ(f.at("U1:04"),
                   core::combine_layers(before[3], make_program(3, "Pad", "Strings")));
         // The name of the source's own Layer A ends up as the target's Layer B name, so "Pad" is
         // expected here and not "Strings".
         EXPECT_EQ(core::layer_b_name(f.at("U1:04")), "Pad");
         EXPECT_EQ(f.progress_labels(),
                   (std::vector<std::string>{"Backing up U1:04 Sim U1:04 1/1",
                                             "Writing Layer B of U1:04 Sim U1:04 1/1",
                                             "Verifying U1:04 Sim U1:04 1/1"}));
       }},
      {"Rename",
       [](Connected& f) {
         auto on_synth = f.add(EntryOrigin::Synth, loc("U1:06"), f.at("U1:06"));
         return call_device(
             f.app, rename_programs_command, "rename_programs",
             Json{{"renames", Json::array({Json{{"id", on_synth.id}, {"name", "Renamed"}}})}});
       },
       [](Connected& f, const auto& before) {
         EXPECT_EQ(f.at("U1:06"), renamed(before[5], "Renamed"));
         // The backup label carries the name still stored in the slot, while the later two carry
         // the new one, because by then the program being sent and compared is the renamed one.
         EXPECT_EQ(f.progress_labels(),
                   (std::vector<std::string>{"Backing up U1:06 Sim U1:06 1/1",
                                             "Renaming U1:06 Renamed 1/1",
                                             "Verifying U1:06 Renamed 1/1"}));
       }},
  };
  for (const auto& c : cases) {
    Connected f;
    const auto before = f.snapshot();
    auto answer = c.run(f);
    ASSERT_TRUE(answer) << c.kind << ": " << answer.error();
    c.check(f, before);
    // Taken before the restore, since the last step of the loop must bring back exactly this
    // state.
    const auto after = f.snapshot();
    const std::string point = (*answer)["backupPath"].get<std::string>();
    EXPECT_EQ(list_restore_points(*f.app).value().at(0).kind, c.kind);

    // Drops the operation's own labels, so the ones read below belong to the restore alone.
    f.app->clear_events();
    auto restored = call_device(f.app, restore_command, "restore", Json{{"path", point}});
    ASSERT_TRUE(restored) << c.kind << ": " << restored.error();
    EXPECT_EQ(f.snapshot(), before) << c.kind;
    const auto labels = f.progress_labels();
    // A restore has the same three phases of equal length, so a third of the label count is the
    // index of its first write. Two slots give six labels, and index 2 is the first that starts
    // with "Restoring ".
    EXPECT_EQ(labels.at(labels.size() / 3).rfind("Restoring ", 0), 0u) << c.kind;

    // The restore left a restore point of its own, which undoes it in turn.
    const std::string undo = (*restored)["backupPath"].get<std::string>();
    EXPECT_NE(undo, point);
    EXPECT_EQ(fs::path(undo).filename().string().rfind("before-restore-", 0), 0u) << undo;
    ASSERT_TRUE(call_device(f.app, restore_command, "restore", Json{{"path", undo}}));
    EXPECT_EQ(f.snapshot(), after) << c.kind;
  }
}

// One cycle of ten slots. Every slot is both read and overwritten, so the contents must all be
// read before the first write; otherwise a patch would be copied onwards over the next ones.
TEST(Operations, MoveAndShiftAcrossTenSlots) {
  Connected f;
  const auto before = f.snapshot();
  // U1:10 is put first; U1:01..U1:09 each move one down.
  Json moves = pair_list({{"U1:10", "U1:01"}});
  for (int i = 1; i <= 9; ++i) {
    moves.push_back(Json::array({fmt::format("U1:{:02}", i), fmt::format("U1:{:02}", i + 1)}));
  }
  auto answer = call_device(f.app, move_programs_command, "move_programs", Json{{"moves", moves}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(f.at("U1:01"), before[9]);
  // Slots are counted from 0 here, so p = 1 is U1:02 and must hold before[0], the old U1:01. The
  // plus sign makes a failure print p as a number instead of a character.
  for (std::uint8_t p = 1; p < 10; ++p) EXPECT_EQ(f.synth.program({0, p}), before[p - 1u]) << +p;
  const auto labels = f.progress_labels();
  // Ten slots in three phases make 30 labels: 0 to 9 for the backup, 10 to 19 for the moves and 20
  // to 29 for the verification. The three indexes checked are the last backup, the first move and
  // the last verification.
  ASSERT_EQ(labels.size(), 30u);
  EXPECT_EQ(labels[9], "Backing up U1:10 Sim U1:10 10/10");
  EXPECT_EQ(labels[10], "Moving U1:01 Sim U1:10 1/10");
  EXPECT_EQ(labels[29], "Verifying U1:10 Sim U1:09 10/10");
  ASSERT_EQ((*answer)["written"].size(), 10u);
  EXPECT_EQ((*answer)["written"][0]["location"], "U1:01");
  EXPECT_EQ((*answer)["written"][0]["name"], "Sim U1:10");
}

// The pairs are given out of order, and some name the higher slot first. The contents must be
// exchanged regardless, and the answer must list the eight slots sorted by bank and number.
TEST(Operations, SwapOfFourPairsAcrossBanks) {
  Connected f;
  const auto a = f.at("U1:07"), b = f.at("U3:01"), c = f.at("U2:50"), d = f.at("U4:01");
  const auto e = f.at("U1:01"), g = f.at("U1:02"), h = f.at("U4:98"), k = f.at("U4:99");
  auto r = swap_programs_blocking(
      *f.app,
      pairs_of({{"U1:07", "U3:01"}, {"U4:01", "U2:50"}, {"U1:02", "U1:01"}, {"U4:99", "U4:98"}}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(f.at("U1:07"), b);
  EXPECT_EQ(f.at("U3:01"), a);
  EXPECT_EQ(f.at("U2:50"), d);
  EXPECT_EQ(f.at("U4:01"), c);
  EXPECT_EQ(f.at("U1:01"), g);
  EXPECT_EQ(f.at("U1:02"), e);
  EXPECT_EQ(f.at("U4:98"), k);
  EXPECT_EQ(f.at("U4:99"), h);
  std::vector<std::string> rows;
  for (const auto& row : r->written) rows.push_back(row.location.value());
  EXPECT_EQ(rows, (std::vector<std::string>{"U1:01", "U1:02", "U1:07", "U2:50", "U3:01", "U4:01",
                                            "U4:98", "U4:99"}));
}

// A restore point may contain Factory programs, which can't be written. They are skipped when
// there is something else to restore, and the restore is refused when nothing remains.
TEST(Operations, RestoreTakesOnlyTheUserSlotsOfARestorePoint) {
  Connected f;
  fs::create_directories(f.backups());
  const auto mine = f.backups() / "before-write-20261221-230000.syx";
  // program_dump counts banks and programs from 0, with the Factory banks after the four User
  // banks. Thus 0, 0 is U1:01 and 4, 0 is F1:01.
  ASSERT_TRUE(write_syx_file(mine, std::vector<core::SysexMessage>{
                                       testing::program_dump(0, 0, make_program(1, "Old U1")),
                                       testing::program_dump(4, 0, make_program(2, "Old F1"))}));
  const auto factory_only = f.backups() / "before-write-20261221-230001.syx";
  ASSERT_TRUE(write_syx_file(factory_only, std::vector<core::SysexMessage>{
                                               testing::program_dump(4, 0, make_program(2, "F"))}));
  const auto empty = f.backups() / "before-init-20261221-230002.syx";
  ASSERT_TRUE(write_syx_file(empty, std::vector<core::SysexMessage>{}));
  // Has the name and contents of a valid restore point but lies outside the backups folder, so the
  // refusal has to come from where the file is.
  const auto elsewhere = f.app->root() / "before-write-20261221-230000.syx";
  fs::copy_file(mine, elsewhere);
  const auto f1 = f.at("F1:01");

  struct Refusal {
    fs::path path;
    std::string text;
  };
  for (const auto& c :
       std::vector<Refusal>{{factory_only, "This restore point holds no User programs"},
                            {empty, "This restore point holds no User programs"},
                            {elsewhere, elsewhere.string() + " is not a restore point"}}) {
    auto r = restore_blocking(*f.app, c.path.string());
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.text);
  }
  EXPECT_TRUE(f.synth.received().empty());

  auto r = restore_blocking(*f.app, mine.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(f.at("U1:01"), make_program(1, "Old U1"));
  EXPECT_EQ(f.at("F1:01"), f1);
  // One dump for a file with two programs: the Factory program isn't sent at all, rather than sent
  // and ignored by the instrument.
  EXPECT_EQ(f.dumps_sent(), 1u);
  ASSERT_EQ(r->written.size(), 1u);
  EXPECT_EQ(r->written[0].location, "U1:01");
}

TEST(Operations, InitWithoutATemplateOrWithNothingToDo) {
  Connected f;
  // U9:01 is no valid location, yet the missing template is what gets reported. The template is
  // therefore looked up before the locations are parsed.
  auto none = init_programs_blocking(*f.app, std::vector<std::string>{"U9:01"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "No init template has been captured yet");

  auto path = init_template_path(*f.app).value();
  fs::create_directories(path.parent_path());
  // The file exists but has no program in it, which must give a different text from having no
  // template.
  velmar::testing::write_file(path, "no sysex here");
  auto damaged = init_programs_blocking(*f.app, std::vector<std::string>{"U1:01"});
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error(),
            display_path(path) + " doesn't contain a program; capture the template again");

  save_init_template(f, make_program(7, "Captured"));
  auto factory = init_programs_blocking(*f.app, std::vector<std::string>{"U1:01", "F3:02"});
  ASSERT_FALSE(factory);
  EXPECT_EQ(factory.error(), "F3:02 is in a Factory bank, which is read-only");
  EXPECT_TRUE(f.synth.received().empty());

  // An empty list succeeds here, unlike an empty move or swap, which is refused. The answer still
  // names a restore point, a file of 0 bytes, and nothing is sent to the instrument.
  for (auto empty : {init_programs_blocking(*f.app, std::vector<std::string>{}),
                     write_programs_blocking(*f.app, std::vector<WriteRequest>{})}) {
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->written.empty());
    EXPECT_EQ(fs::file_size(empty->backupPath), 0u);
  }
  EXPECT_TRUE(f.synth.received().empty());
}

TEST(Operations, LayerBCopyOntoItsOwnSlotUsesTheInstrumentAsBase) {
  Connected f;
  // The library's copy of U1:03 is older than what the instrument holds now.
  auto stale = f.add(EntryOrigin::Synth, loc("U1:03"), make_program(5, "Then", "ThenB"));
  // Read before the copy, because it is the base the result is compared with. Layer A must come
  // from this program and Layer B from the older library entry, even though both belong to U1:03.
  const auto now = f.at("U1:03");
  auto r = copy_to_layer_b_blocking(*f.app, stale.id, "U1:03");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(f.at("U1:03"), core::combine_layers(now, make_program(5, "Then", "ThenB")));
  ASSERT_EQ(r->written.size(), 1u);
  EXPECT_EQ(r->written[0].layerB, "Then");
  EXPECT_EQ(r->written[0].name, core::program_name(now));
}

TEST(Operations, RenameRenamesFileEntriesOnlyWhenTheInstrumentPartSucceeds) {
  Connected f;
  auto listed = f.add(EntryOrigin::File, loc("U1:01"), make_program(1, "Listed"));
  auto on_synth = f.add(EntryOrigin::Synth, loc("U1:02"), f.at("U1:02"));
  const std::vector<RenameRequest> renames{{on_synth.id, "On Synth"}, {listed.id, "In List"}};

  velmar::testing::SimulatorFaults faults;
  // With one instrument slot, send 1 asks for the backup and send 2 writes the new program.
  // Failing the second means a complete restore point exists by then, so the error can name it.
  faults.fail_send = 2;  // the backup request, then the dump
  f.synth.set_faults(faults);
  auto failed = rename_programs_blocking(*f.app, renames);
  ASSERT_FALSE(failed);
  const auto points = list_restore_points(*f.app).value();
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(failed.error(),
            midi::fmt_midi_error(midi::MidiError::send_failed("simulated send failure")) +
                ". The previous contents are saved in " + points[0].path);
  // The file entry needed nothing from the instrument, but it keeps its old name because the other
  // half of the request failed.
  EXPECT_EQ(core::program_name(*f.state().library.lock()->entries.at(listed.id).program), "Listed");

  f.synth.set_faults({});
  auto ok = rename_programs_blocking(*f.app, renames);
  ASSERT_TRUE(ok) << ok.error();
  ASSERT_TRUE(ok->backupPath);
  EXPECT_EQ(fs::path(*ok->backupPath).filename().string().rfind("before-rename-", 0), 0u);
  ASSERT_EQ(ok->patches.size(), 2u);
  // The file entry is listed first, although the request named the patch on the instrument first,
  // so rows have to be matched by id and not by position in the request.
  EXPECT_EQ(ok->patches[0].id, listed.id);
  EXPECT_EQ(ok->patches[0].name, "In List");
  EXPECT_EQ(ok->patches[1].location, "U1:02");
  EXPECT_EQ(ok->patches[1].name, "On Synth");
  EXPECT_EQ(core::program_name(f.at("U1:02")), "On Synth");
}

// Arguments that are missing, of the wrong type, out of range or of the wrong length are refused
// while they are being parsed. No message is sent and not even the backups folder is created.
TEST(Operations, ArgumentErrorsAnswerAtOnceAndSendNothing) {
  Connected f;
  struct Case {
    std::function<Answer()> call;
    std::string prefix;
  };
  const std::vector<Case> cases{
      {[&] { return call_device(f.app, move_programs_command, "move_programs", Json::object()); },
       "invalid args `moves` for command `move_programs`: "},
      {[&] {
         return call_device(
             f.app, move_programs_command, "move_programs",
             Json{{"moves", Json::array({Json::array({"U1:01", "U1:02", "U1:03"})})}});
       },
       "invalid args `moves` for command `move_programs`: "},
      {[&] {
         return call_device(f.app, swap_programs_command, "swap_programs",
                            Json{{"pairs", Json::array({Json::array({"U1:01"})})}});
       },
       "invalid args `pairs` for command `swap_programs`: "},
      {[&] {
         return call_device(f.app, copy_to_layer_b_command, "copy_to_layer_b",
                            Json{{"id", -1}, {"target", "U1:01"}});
       },
       "invalid args `id` for command `copy_to_layer_b`: "},
      {[&] {
         return call_device(f.app, copy_to_layer_b_command, "copy_to_layer_b", Json{{"id", 1}});
       },
       "invalid args `target` for command `copy_to_layer_b`: "},
      {[&] {
         return call_device(f.app, write_programs_command, "write_programs",
                            Json{{"writes", Json::array({Json{{"target", "U1:01"}}})}});
       },
       "invalid args `writes` for command `write_programs`: missing field `id`"},
      {[&] {
         return call_device(f.app, rename_programs_command, "rename_programs",
                            Json{{"renames", "x"}});
       },
       "invalid args `renames` for command `rename_programs`: "},
      {[&] {
         return call_device(f.app, init_programs_command, "init_programs",
                            Json{{"locations", Json::array({5})}});
       },
       "invalid args `locations` for command `init_programs`: "},
      {[&] {
         return call_device(f.app, restore_command, "restore", Json{{"path", nullptr}});
       },
       "invalid args `path` for command `restore`: "},
  };
  for (const auto& c : cases) {
    auto r = c.call();
    ASSERT_FALSE(r) << c.prefix;
    // Compares the start of the text, so a row can leave out the parser's own wording after the
    // colon. The row for the missing id includes that part as well.
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  EXPECT_TRUE(f.synth.received().empty());
  EXPECT_FALSE(fs::exists(f.backups()));
}

// Starts the same swap twice without waiting. If both read the slots before either wrote, both
// would write the same result and the slots would stay swapped; run one after the other, the
// second undoes the first.
TEST(Operations, TwoOperationsAtOnceQueueAndTheSecondSeesTheFirstOnesResult) {
  Connected f;
  const auto before = f.snapshot();
  std::promise<Answer> first, second;
  auto first_answer = first.get_future();
  auto second_answer = second.get_future();
  for (auto* p : {&first, &second}) {
    // The pointer p is captured by value because the loop variable changes, while the promises
    // themselves live until the test ends. The answer arrives through the Responder, so the
    // futures are what the test waits on.
    swap_programs_command(
        f.app, Invocation{"swap_programs", Json{{"pairs", pair_list({{"U1:01", "U1:02"}})}},
                          Responder([p](Answer a) { p->set_value(std::move(a)); })});
  }
  // The wait is limited so that two operations blocking each other end as a failed test and not as
  // one that hangs.
  ASSERT_EQ(first_answer.wait_for(20s), std::future_status::ready);
  ASSERT_EQ(second_answer.wait_for(20s), std::future_status::ready);
  auto a = first_answer.get();
  auto b = second_answer.get();
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // Each swap read the slots under the connection lock, so two swaps give the old order back.
  EXPECT_EQ(f.snapshot(), before);
  EXPECT_NE((*a)["backupPath"], (*b)["backupPath"]);
  // The instrument saw one whole operation after the other.
  std::vector<std::uint8_t> kinds;
  for (const auto& m : f.synth.received()) kinds.push_back(m.bytes.at(3));
  // One swap over two slots in order: two backup requests, two dumps, two read-back requests. The
  // received messages must be this sequence twice in a row, so any mixing of the two operations
  // changes the comparison.
  const std::vector<std::uint8_t> one{5, 5, 2, 2, 5, 5};
  std::vector<std::uint8_t> two = one;
  two.insert(two.end(), one.begin(), one.end());
  EXPECT_EQ(kinds, two);
}


// ---- every overwriting operation undone after each way it can go wrong ----

// An overwriting operation as the UI starts it, and the slots it overwrites in set order.
struct Overwrite {
  // Becomes part of the test's name, where GoogleTest accepts no spaces. That is why it says
  // LayerBCopy and differs from the label of the restore point.
  std::string name;
  // The order matters: the mishaps expect errors about the first and the last slot and take them
  // from front() and back().
  std::vector<std::string> slots;
  std::function<Answer(Connected&)> start;  // adds what it needs to the library first
};

// Built on first use and then kept, so the test body, the parameter range and the test names all
// index the same table.
const std::vector<Overwrite>& overwrites() {
  static const std::vector<Overwrite> all{
      {"Write",
       {"U1:01", "U1:03", "U2:05"},
       [](Connected& f) {
         Json writes = Json::array();
         std::uint32_t seed = 20;
         // The targets are deliberately not in slot order, so the table's sorted slots hold only
         // if the operation sorts them itself.
         for (const char* target : {"U1:03", "U2:05", "U1:01"}) {
           auto e = f.add(EntryOrigin::File, std::nullopt, make_program(seed++, target));
           writes.push_back(Json{{"id", e.id}, {"target", target}});
         }
         return call_device(f.app, write_programs_command, "write_programs",
                            Json{{"writes", writes}});
       }},
      {"Move",
       {"U1:01", "U1:02", "U1:03"},
       [](Connected& f) {
         return call_device(
             f.app, move_programs_command, "move_programs",
             Json{{"moves",
                   pair_list({{"U1:01", "U1:02"}, {"U1:02", "U1:03"}, {"U1:03", "U1:01"}})}});
       }},
      {"Swap",
       {"U1:01", "U1:02", "U1:03", "U4:99"},
       [](Connected& f) {
         return call_device(f.app, swap_programs_command, "swap_programs",
                            Json{{"pairs", pair_list({{"U1:01", "U4:99"}, {"U1:03", "U1:02"}})}});
       }},
      {"Initialize",
       {"U1:02", "U1:05"},
       [](Connected& f) {
         save_init_template(f, make_program(7, "Captured"));
         return call_device(f.app, init_programs_command, "init_programs",
                            Json{{"locations", Json::array({"U1:05", "U1:02"})}});
       }},
      {"LayerBCopy",
       {"U1:04"},
       [](Connected& f) {
         auto src = f.add(EntryOrigin::File, std::nullopt, make_program(3, "Pad", "Strings"));
         return call_device(f.app, copy_to_layer_b_command, "copy_to_layer_b",
                            Json{{"id", src.id}, {"target", "U1:04"}});
       }},
      {"Rename",
       {"U1:06", "U2:01"},
       [](Connected& f) {
         auto a = f.add(EntryOrigin::Synth, loc("U1:06"), f.at("U1:06"));
         auto b = f.add(EntryOrigin::Synth, loc("U2:01"), f.at("U2:01"));
         Json renames = Json::array({Json{{"id", b.id}, {"name", "Second"}},
                                     Json{{"id", a.id}, {"name", "First"}}});
         return call_device(f.app, rename_programs_command, "rename_programs",
                            Json{{"renames", renames}});
       }},
      {"Restore",
       {"U1:07", "U1:08", "U3:10"},
       [](Connected& f) {
         // The dumps are out of order and include one for F1:01, which is not among the slots
         // above. The restore has to sort the User slots and leave the Factory one out, so three
         // slots are backed up, written and verified.
         const auto point = f.backups() / "before-write-20261221-230000.syx";
         EXPECT_TRUE(write_syx_file(
             point, std::vector<core::SysexMessage>{
                        testing::program_dump(2, 9, make_program(33, "Old U3:10")),
                        testing::program_dump(0, 6, make_program(31, "Old U1:07")),
                        testing::program_dump(4, 0, make_program(34, "Old F1:01")),
                        testing::program_dump(0, 7, make_program(32, "Old U1:08"))}));
         return call_device(f.app, restore_command, "restore", Json{{"path", point.string()}});
       }},
  };
  return all;
}

enum class Phase { Backup, Write, Verify };

// Backup and verification labels start the same way for all operations, but the writing label
// varies, for example "Moving", "Renaming" or "Restoring". Whatever isn't one of the first two is
// therefore taken as writing.
Phase phase_of(const Json& progress) {
  const auto label = progress["label"].get<std::string>();
  if (label.rfind("Backing up ", 0) == 0) return Phase::Backup;
  if (label.rfind("Verifying ", 0) == 0) return Phase::Verify;
  return Phase::Write;
}

// Runs `act` once, after the progress event of `phase` whose count is `done`.
void after_progress(Connected& f, Phase phase, std::size_t done, std::function<void()> act) {
  // Takes the place of any hook set earlier, so one mishap can use this just once. The values are
  // captured by copy because the hook runs after this function has returned.
  f.app->on_emit = testing::on_progress([phase, done, act](const Json& p) {
    if (phase_of(p) == phase && p["done"] == done) act();
  });
}

struct Mishap {
  std::string what;
  // Arms the fault for an operation over `n` slots.
  std::function<void(Connected&, std::size_t n)> arm;
  // The failure's text before ". The previous contents are saved in <path>"; empty: the
  // operation answers success; CANCELLED_BEFORE_WRITING: that answer, with nothing written.
  std::function<std::string(const std::vector<std::string>& slots)> text;
  // Whether some slot holds a new program before the restore.
  std::function<bool(std::size_t n)> overwrites = [](std::size_t) { return true; };
};

// Each mishap places its fault by counting sends or progress events, so it lands at the same point
// of an operation whatever the number of slots. This relies on the phases not overlapping: all
// backups, then all writes, then all read-backs.
std::vector<Mishap> mishaps() {
  const auto send_failed = [](const std::vector<std::string>&) {
    return midi::fmt_midi_error(midi::MidiError::send_failed("simulated send failure"));
  };
  const auto none = [](const std::vector<std::string>&) { return std::string(); };
  // Sets the flag after the first event of the phase. Before writing this can stop an operation
  // with several slots; once writing has begun the operation must finish, hence the empty text for
  // the two later phases.
  const auto cancel_at = [](Phase phase) {
    return [phase](Connected& f, std::size_t) {
      after_progress(f, phase, 1, [&f] { f.state().cancel_flag = true; });
    };
  };
  return {
      {"send fails at the last slot",
       [](Connected& f, std::size_t n) {
         velmar::testing::SimulatorFaults faults;
         // With three slots, sends 1 to 3 are backup requests and 4 to 6 are dumps, so the sixth
         // fails after two slots were overwritten. With one slot it is send 2, the first dump, and
         // nothing has changed yet.
         faults.fail_send = n + n;  // n backup requests, then the n-th dump
         f.synth.set_faults(faults);
       },
       send_failed, [](std::size_t n) { return n > 1; }},
      {"send fails at the first slot",
       [](Connected& f, std::size_t n) {
         velmar::testing::SimulatorFaults faults;
         // The first send after the n backup requests, which is the first dump, so no slot holds a
         // new program when the operation fails.
         faults.fail_send = n + 1;
         f.synth.set_faults(faults);
       },
       send_failed, [](std::size_t) { return false; }},
      {"silence at the last read-back",
       [](Connected& f, std::size_t n) {
         const auto silence = [&f] { f.synth.set_faults(testing::silent()); };
         // With several slots, the silence starts after the read-back before the last one. A
         // single slot has no earlier read-back to wait for, so it starts once the write is done.
         if (n == 1) return after_progress(f, Phase::Write, 1, silence);
         after_progress(f, Phase::Verify, n - 1, silence);
       },
       [](const std::vector<std::string>& slots) {
         return midi::fmt_midi_error(midi::MidiError::timed_out("program " + slots.back()));
       }},
      {"the first slot reads back corrupted",
       [](Connected& f, std::size_t n) {
         f.app->on_emit = testing::on_progress([&f, n](const Json& p) {
           velmar::testing::SimulatorFaults faults;
           // The fault is switched on after the last backup and off again after the first write.
           // The backup is read intact and just the first slot is stored wrongly, so the
           // verification must name slots.front().
           if (phase_of(p) == Phase::Backup && p["done"] == n) {
             faults.write_fault = velmar::testing::WriteFault::Corrupt;
             f.synth.set_faults(faults);
           } else if (phase_of(p) == Phase::Write && p["done"] == 1) {
             f.synth.set_faults(faults);
           }
         });
       },
       [](const std::vector<std::string>& slots) {
         return "Verification failed for " + slots.front();
       }},
      // With one slot the cancel comes after the last look at the flag and is ignored.
      {"cancel while backing up", cancel_at(Phase::Backup),
       [](const std::vector<std::string>& slots) {
         return slots.size() > 1 ? std::string(CANCELLED_BEFORE_WRITING) : std::string();
       }},
      {"cancel while writing", cancel_at(Phase::Write), none},
      {"cancel while verifying", cancel_at(Phase::Verify), none},
  };
}

// The parameter is an index into overwrites(), giving one test per operation. The mishaps are
// looped over inside it, so a failed ASSERT also skips the remaining mishaps for that operation.
class EveryOverwrite : public ::testing::TestWithParam<std::size_t> {};

TEST_P(EveryOverwrite, RestoringThePathItNamesBringsEverySlotBack) {
  const Overwrite& op = overwrites().at(GetParam());
  const std::string marker = ". The previous contents are saved in ";
  for (const auto& m : mishaps()) {
    SCOPED_TRACE(op.name + ", " + m.what);
    Connected f;
    const auto before = f.memory();
    // Armed before the start, because the faults count from the operation's first send or event.
    // Hook and faults are removed again afterwards; otherwise the restore below, which goes
    // through the same phases, could set them off.
    m.arm(f, op.slots.size());
    const auto answer = op.start(f);
    f.app->on_emit = nullptr;
    f.synth.set_faults({});

    const std::string text = m.text(op.slots);
    std::string point;
    // The one outcome without a restore point to use: the error is just the cancel text, no dump
    // was sent and the memory is unchanged, so there is nothing to restore.
    if (text == CANCELLED_BEFORE_WRITING) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), text);
      EXPECT_EQ(f.dumps_sent(), 0u);
      EXPECT_EQ(testing::first_changed_slot(before, f.memory()), "");
      continue;
    }
    if (text.empty()) {
      ASSERT_TRUE(answer) << answer.error();
      point = (*answer)["backupPath"].get<std::string>();
    } else {
      ASSERT_FALSE(answer);
      const std::string& error = answer.error();
      ASSERT_EQ(error.rfind(text + marker, 0), 0u) << error;
      // What follows the marker is taken as the path, so the path has to be the last thing in the
      // message, with no full stop after it.
      point = error.substr(text.size() + marker.size());
    }
    ASSERT_TRUE(fs::is_regular_file(point)) << point;
    // Confirms that the mishap really left changed slots behind. Without this, the final
    // comparison would also pass if the operation had written nothing.
    if (m.overwrites(op.slots.size())) {
      EXPECT_NE(testing::first_changed_slot(before, f.memory()), "");
    }

    auto restored = call_device(f.app, restore_command, "restore", Json{{"path", point}});
    ASSERT_TRUE(restored) << restored.error();
    // The restore writes all of the operation's slots, even when the failure came at the first
    // one, since the backup was complete before writing began.
    EXPECT_EQ((*restored)["written"].size(), op.slots.size());
    EXPECT_EQ(testing::first_changed_slot(before, f.memory()), "");
  }
}

// The range excludes its upper end, so the size of the table gives exactly its valid indexes, and
// a new row in overwrites() is tested without a change here.
INSTANTIATE_TEST_SUITE_P(Operations, EveryOverwrite,
                         ::testing::Range<std::size_t>(0, overwrites().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                           return overwrites().at(param.param).name;
                         });

}  // namespace
}  // namespace velmar::commands
