/*
 * Checks the restore-point code on real files below the root folder of a fake app: where the
 * backups folder lies, how names are chosen and parsed, what a write leaves on disk, and what
 * listing and deleting accept. Most writes pass a fixed stamp, so names can be compared exactly
 * without regard to the clock. The tests of listing and deleting place their files directly, which
 * allows names and contents that the writer wouldn't produce. Error texts are compared too, since
 * they are part of the answers.
 */
#include "restore_points.hpp"


#include <algorithm>

#include <gtest/gtest.h>

#include "folder_flags.hpp"
#include "fake_app_handle.hpp"
#include "fifo.hpp"
#include "file_size_limit.hpp"
#include "file_io.hpp"
#include "temp_dir.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"

namespace velmar::commands {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;
using testing::read_file;
using testing::write_file;
using velmar::testing::file_names;

// Fills the program with a pattern that depends on the seed and then puts the name over it, so two
// programs differ beyond their names. Seed 1 gives 1, 8, 15 and so on; the mask keeps each value
// within the 7 bits of a SysEx data byte. The name is checked with EXPECT because ASSERT can't be
// used in a function that returns a value.
core::Program program_named(std::string_view name, std::uint8_t seed) {
  core::Program p;
  for (std::size_t i = 0; i < core::PROGRAM_SIZE; ++i) {
    p[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0x7F);
  }
  EXPECT_TRUE(core::set_program_name(p, name));
  return p;
}

// A mistyped slot makes value() throw, which fails the test at its cause.
core::SysexMessage dump(std::string_view slot, std::string_view name, std::uint8_t seed = 1) {
  auto loc = core::parse_location(slot).value();
  return core::ProgramDump{loc.bank, loc.program, program_named(name, seed)};
}

// The expected content of a file: the encoded messages one after another with nothing in between.
// It is put together here without encode_syx, which the writer uses.
std::string encoded(const std::vector<core::SysexMessage>& messages) {
  std::string out;
  for (const auto& m : messages) {
    auto b = core::encode_message(m);
    out.append(b.begin(), b.end());
  }
  return out;
}

// The folder name is spelled out instead of taken from BACKUPS_FOLDER_NAME, so a change of that
// constant shows up as failing tests.
fs::path backups(const FakeAppHandle& app) {
  return app.root() / "Documents" / "Prophet 12 Backups";
}

TEST(BackupsFolder, DocumentsThenHomeThenUnknown) {
  struct Case {
    bool no_documents;
    bool no_home;
    std::string expected;  // relative to the root, or the error text
  };
  // An unknown home folder makes no difference while Documents is known, because home is asked for
  // just as the fallback.
  for (const auto& c : std::vector<Case>{{false, false, "Documents/Prophet 12 Backups"},
                                         {false, true, "Documents/Prophet 12 Backups"},
                                         {true, false, "home/Prophet 12 Backups"},
                                         {true, true, "unknown path"}}) {
    FakeAppHandle app;
    app.fail_documents_dir = c.no_documents;
    app.fail_home_dir = c.no_home;
    auto folder = backups_folder(app);
    auto dir = backup_dir(app);
    if (c.expected == "unknown path") {
      ASSERT_FALSE(folder);
      EXPECT_EQ(folder.error(), "unknown path");
      ASSERT_FALSE(dir);
      EXPECT_EQ(dir.error(), "unknown path");
      continue;
    }
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, app.root() / c.expected);
    EXPECT_EQ(dir.value(), display_path(app.root() / c.expected));
    EXPECT_FALSE(fs::exists(*folder)) << "the folder is only created by the first write";
  }
}

TEST(RestorePointNames, SameSecondGetsSuffixesTwoAndThree) {
  FakeAppHandle app;
  auto folder = backups(app);
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    // The same stamp each time stands for three writes within one second, which take n = 1, 2 and
    // 3.
    auto p = write_restore_point(folder, "before-swap", {dump("U1:01", "A")}, "20261221-230000");
    ASSERT_TRUE(p) << p.error();
    made.push_back(p->filename().string());
  }
  EXPECT_EQ(made, (std::vector<std::string>{"before-swap-20261221-230000.syx",
                                            "before-swap-20261221-230000-2.syx",
                                            "before-swap-20261221-230000-3.syx"}));
  // Sorting moves the plain name to the end, because '-' comes before '.' in ASCII.
  auto sorted = made;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(file_names(folder), sorted) << "no temporary file is left";
  auto fourth = write_restore_point(folder, "before-swap", {dump("U1:01", "A")}, "20261221-230000");
  ASSERT_TRUE(fourth) << fourth.error();
  EXPECT_EQ(*fourth, folder / "before-swap-20261221-230000-4.syx");
  // Another prefix makes another file name, so each kind counts its own suffixes and this one
  // starts without any.
  auto other = write_restore_point(folder, "before-move", {dump("U1:01", "A")}, "20261221-230000");
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ(*other, folder / "before-move-20261221-230000.syx");
}

TEST(RestorePointNames, ANameTakenBehindTheLookIsNeverWrittenThrough) {
  // A dangling link is "nothing" to the look-up but a taken name to the final link step: the
  // restore point must move on to the next name and leave the link and its target alone.
  FakeAppHandle app;
  auto folder = backups(app);
  fs::create_directories(folder);
  auto elsewhere = app.root() / "elsewhere.syx";
  // The target doesn't exist, so the look-up takes n = 1 for free, the write is refused with
  // EEXIST and the search goes on from n = 2.
  fs::create_symlink(elsewhere, folder / "before-write-20261221-230000.syx");

  auto p = write_restore_point(folder, "before-write", {dump("U1:01", "A")}, "20261221-230000");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->filename(), "before-write-20261221-230000-2.syx");
  // A write through the link would have created this file.
  EXPECT_FALSE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::is_symlink(folder / "before-write-20261221-230000.syx"));
  EXPECT_EQ(read_file(*p), encoded({dump("U1:01", "A")}));
}

TEST(WriteRestorePoint, HoldsTheDumpsInOrderAndLeavesNoTemporaryFile) {
  FakeAppHandle app;
  auto folder = backups(app);
  // The two dumps differ in slot, name and seed, so a changed order would show in the bytes.
  std::vector<core::SysexMessage> msgs{dump("U1:01", "One", 1), dump("U2:99", "Two", 2)};
  auto p = write_restore_point(folder, "before-write", msgs, "20261221-230000");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(read_file(*p), encoded(msgs));
  EXPECT_EQ(file_names(folder), std::vector<std::string>{"before-write-20261221-230000.syx"});

  // An empty list of messages isn't refused; it makes a file of 0 bytes, which the listing later
  // leaves out.
  auto empty = write_restore_point(folder, "before-init", {}, "20261221-230000");
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(fs::file_size(*empty), 0u);
}

TEST(WriteRestorePoint, FolderThatCannotBeCreated) {
  FakeAppHandle app;
  fs::remove_all(app.root() / "Documents");
  // A plain file in the way stops the folder from being created for any user, whereas permission
  // bits wouldn't hold back root.
  write_file(app.root() / "Documents", "a file where the folder should be");
  auto folder = backups(app);
  auto p = write_restore_point(folder, "before-write", {dump("U1:01", "A")}, "20261221-230000");
  ASSERT_FALSE(p);
  // rfind with position 0 tests for a prefix; the system's own wording after it is left open.
  EXPECT_EQ(p.error().rfind("Creating " + display_path(folder) + ": ", 0), 0u) << p.error();
  EXPECT_NE(p.error().find("(os error "), std::string::npos) << p.error();
}

TEST(WriteRestorePoint, AFailedWriteLeavesNoFileBehind) {
  FakeAppHandle app;
  auto folder = backups(app);
  fs::create_directories(folder);
  // A file-size limit makes the write fail part-way, as a full disk would.
  auto p = [&] {
    // The limit ends with the lambda, so the checks below run without it. The two dumps together
    // need more than 1000 bytes, so the write can't complete.
    velmar::testing::FileSizeLimit limit(1000);
    return write_restore_point(folder, "before-write", {dump("U1:01", "A"), dump("U1:02", "B")},
                               "20261221-230000");
  }();
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), fs_error("Writing", folder / "before-write-20261221-230000.syx",
                                std::error_code(EFBIG, std::system_category())));
  // Neither the target nor the partly written temporary file may remain, although the folder
  // itself does.
  EXPECT_TRUE(file_names(folder).empty());
}

TEST(WriteRestorePoint, CreatesEveryMissingLevelOfTheFolder) {
  FakeAppHandle app;
  // Removing Documents as well leaves three levels to create, not just the last one.
  fs::remove_all(app.root() / "Documents");
  auto folder = app.root() / "Documents" / "deeper" / "Prophet 12 Backups";
  auto p = write_restore_point(folder, "before-write", {dump("U1:01", "A")}, "20261221-230000");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(read_file(*p), encoded({dump("U1:01", "A")}));
  EXPECT_EQ(file_names(folder), std::vector<std::string>{"before-write-20261221-230000.syx"});
}

TEST(WriteRestorePoint, AnAppendOnlyFolderGetsTheRestorePointAndNoTemporaryFile) {
  FakeAppHandle app;
  auto folder = backups(app);
  fs::create_directories(folder);
  // An append-only folder takes new entries but lets none be renamed or removed, so a temporary
  // name made there could not be cleaned up afterwards.
  velmar::testing::AppendOnlyFolder append_only(folder);
  if (!append_only.active()) GTEST_SKIP() << "append-only folders are not available here";
  const std::string stamp = "20261221-230000";
  auto first = write_restore_point(folder, "before-write", {dump("U1:01", "A")}, stamp);
  ASSERT_TRUE(first) << first.error();
  auto second = write_restore_point(folder, "before-write", {dump("U1:02", "B")}, stamp);
  ASSERT_TRUE(second) << second.error();
  // The expected names are in sorted order, which puts "-2" ahead of the plain name although it
  // was written second.
  EXPECT_EQ(file_names(folder), (std::vector<std::string>{"before-write-20261221-230000-2.syx",
                                                          "before-write-20261221-230000.syx"}));
  EXPECT_EQ(read_file(*second), encoded({dump("U1:02", "B")}));
}

TEST(ParseBackupName, RecognisesRestorePointNames) {
  struct Case {
    std::string name;
    std::optional<BackupName> expected;
  };
  // Some entries sit right at a limit. In "before-write-2026122-1230512.syx" the stamp has the
  // right length of 15, but its hyphen comes after seven digits instead of eight.
  // "before-write-.syx" has nothing after the hyphen, and a stamp ending in "23051" is one
  // character short. The impossible date with month 13 and hour 25 passes, because only digits and
  // their places are checked.
  const std::vector<Case> cases{
      {"before-write-20261221-230512.syx", BackupName{"Write", "2026-12-21 23:05:12"}},
      {"before-layer-b-20260102-030405-2.syx", BackupName{"Layer B copy", "2026-01-02 03:04:05"}},
      {"before-restore-20260102-030405 copy.syx", BackupName{"Restore", "2026-01-02 03:04:05"}},
      {"before-init-20261399-250000.syx", BackupName{"Initialize", "2026-13-99 25:00:00"}},
      {"before-swap-20260102-030405.syx", BackupName{"Swap", "2026-01-02 03:04:05"}},
      {"before-move-20260102-030405.syx", BackupName{"Move", "2026-01-02 03:04:05"}},
      {"before-rename-20260102-030405.syx", BackupName{"Rename", "2026-01-02 03:04:05"}},
      {"before-write-20261221-230512.SYX", std::nullopt},
      {"before-write-2026122-1230512.syx", std::nullopt},
      {"before-write-x20261221-230512.syx", std::nullopt},
      {"before-paste-20261221-230512.syx", std::nullopt},
      {"before-write-.syx", std::nullopt},
      {"before-write-20261221-23051.syx", std::nullopt},
      {"before-write20261221-230512.syx", std::nullopt},
      {".syx", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_backup_name(c.name), c.expected) << c.name;
}

// Gives each test an existing backups folder. `app` must stay declared before `folder`, whose
// initialiser uses it, since members are initialised in the order of their declaration.
class RestorePointFolder : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder); }
  // Writes the file directly, past write_restore_point, so a test can choose any name and content.
  // A subfolder in the name has to exist already.
  fs::path put(const std::string& name, const std::vector<core::SysexMessage>& msgs) {
    write_file(folder / name, encoded(msgs));
    return folder / name;
  }
  FakeAppHandle app;
  fs::path folder = backups(app);
};

TEST_F(RestorePointFolder, PathCheckAcceptsOnlyFilesDirectlyInTheFolder) {
  auto file = put("before-write-20261221-230000.syx", {dump("U1:01", "A")});
  fs::create_directories(folder / "sub");
  // Each decoy breaks a single rule: this one lies a level too deep, the next one outside the
  // folder, and notes.syx has the wrong name. The link is the opposite case, with a foreign name
  // and place but a real restore point as its target.
  put("sub/before-write-20261221-230000.syx", {dump("U1:01", "A")});
  write_file(app.root() / "before-write-20261221-230000.syx", encoded({dump("U1:01", "A")}));
  fs::create_symlink(file, app.root() / "link.syx");
  put("notes.syx", {dump("U1:01", "A")});

  const auto canonical = fs::canonical(file);
  for (const auto& ok :
       {file.string(), (folder / "sub" / ".." / file.filename()).string(),
        (app.root() / "Documents" / "." / "Prophet 12 Backups" / file.filename()).string(),
        (app.root() / "link.syx").string()}) {
    auto r = check_restore_point_path(app, ok);
    ASSERT_TRUE(r) << ok << ": " << r.error();
    // Every accepted spelling comes back as the same resolved path, the link's included.
    EXPECT_EQ(*r, canonical);
  }
  for (const auto& bad : {(folder / "sub" / "before-write-20261221-230000.syx").string(),
                          (app.root() / "before-write-20261221-230000.syx").string(),
                          (folder / "notes.syx").string()}) {
    auto r = check_restore_point_path(app, bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), bad + " is not a restore point");
  }
  // A well-formed name without a file fails when it is resolved, before the name check, so the
  // system's error appears instead of "is not a restore point".
  auto gone = (folder / "before-write-20261221-235959.syx").string();
  auto r = check_restore_point_path(app, gone);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), gone + ": No such file or directory (os error 2)");
}

TEST_F(RestorePointFolder, MissingFolderFailsWithTheBareResolverText) {
  // The folder is resolved ahead of the file, which is why the error carries no path here.
  // Deleting goes through the same check and passes the text on unchanged.
  fs::remove_all(folder);
  auto path = (folder / "before-write-20261221-230000.syx").string();
  auto r = check_restore_point_path(app, path);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory (os error 2)");
  auto d = delete_restore_point(app, path);
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error(), "No such file or directory (os error 2)");
}

TEST_F(RestorePointFolder, ListIsNewestFirstAndLeavesOutWhatIsNotARestorePoint) {
  // U1:02 is written ahead of U1:01, yet the row lists the slots in slot order.
  put("before-write-20261221-230000.syx", {dump("U1:02", "Second", 2), dump("U1:01", "First", 1)});
  put("before-swap-20261221-230000.syx", {dump("U2:01", "Swapped")});
  put("before-swap-20261221-230000-2.syx", {dump("U2:01", "Two")});
  put("before-swap-20261221-230000-3.syx", {dump("U2:01", "Three")});
  // U3:05 occurs twice and the later dump wins, so the row shows "New". F1:01 follows it because
  // its bank number is higher.
  put("before-move-20261222-000000.syx",
      {dump("U3:05", "Old", 1), dump("F1:01", "Factory"), dump("U3:05", "New", 2)});
  put("before-init-20261223-000000.syx", {});                        // empty
  put("before-init-20261223-000001.syx", {core::EditBufferDump{}});  // no program dump
  put("notes.syx", {dump("U1:01", "A")});
  put("before-write-20261224-000000.SYX", {dump("U1:01", "A")});
  // This folder has the newest stamp of all, so it would head the list if it weren't passed over
  // as unreadable.
  fs::create_directories(folder / "before-write-20261225-000000.syx");

  auto rows = list_restore_points(app);
  ASSERT_TRUE(rows) << rows.error();
  auto at = [&](const char* name) { return display_path(folder / name); };
  // The newest time comes first. The other four share one second and are ordered by path,
  // descending: "before-write" ahead of "before-swap", and among the swaps the plain name, then
  // "-3", then "-2".
  const std::vector<RestorePoint> expected{
      {at("before-move-20261222-000000.syx"),
       "Move",
       "2026-12-22 00:00:00",
       {{"U3:05", "New"}, {"F1:01", "Factory"}}},
      {at("before-write-20261221-230000.syx"),
       "Write",
       "2026-12-21 23:00:00",
       {{"U1:01", "First"}, {"U1:02", "Second"}}},
      {at("before-swap-20261221-230000.syx"),
       "Swap",
       "2026-12-21 23:00:00",
       {{"U2:01", "Swapped"}}},
      {at("before-swap-20261221-230000-3.syx"),
       "Swap",
       "2026-12-21 23:00:00",
       {{"U2:01", "Three"}}},
      {at("before-swap-20261221-230000-2.syx"), "Swap", "2026-12-21 23:00:00", {{"U2:01", "Two"}}},
  };
  EXPECT_EQ(*rows, expected);
  // Comparing the text fixes the order of the keys as well as their values.
  EXPECT_EQ(to_json(expected[1]).dump(),
            R"({"path":")" + at("before-write-20261221-230000.syx") +
                R"(","kind":"Write","time":"2026-12-21 23:00:00","slots":[)"
                R"({"location":"U1:01","name":"First"},{"location":"U1:02","name":"Second"}]})");

  // A file without program dumps is not listed but is still a restore point that can be deleted.
  auto empty = at("before-init-20261223-000000.syx");
  // Deleting looks at place and name, not at content, so a file that can't be listed can still be
  // removed.
  ASSERT_TRUE(delete_restore_point(app, empty));
  EXPECT_FALSE(fs::exists(folder / "before-init-20261223-000000.syx"));
}

TEST_F(RestorePointFolder, ListSkipsFifosWithoutWaitingForThem) {
  put("before-write-20261221-230000.syx", {dump("U1:01", "Real")});
  const fs::path fifo = folder / "before-write-20261222-000000.syx";
  // Opening a FIFO for reading normally waits until a writer turns up, so a listing that simply
  // opened it would hang.
  velmar::testing::make_fifo(fifo);
  // The link checks that the FIFO is also noticed when it is reached through another name.
  fs::create_symlink(fifo, folder / "before-swap-20261222-000000.syx");
  tl::expected<std::vector<RestorePoint>, std::string> rows;
  ASSERT_TRUE(velmar::testing::returns_within(std::chrono::seconds(5), {fifo},
                                              [&] { rows = list_restore_points(app); }));
  ASSERT_TRUE(rows) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().slots, (std::vector<RestorePointSlot>{{"U1:01", "Real"}}));
}

TEST(ListRestorePoints, NoFolderOrAFileInItsPlaceListsNothing) {
  FakeAppHandle app;
  auto missing = list_restore_points(app);
  ASSERT_TRUE(missing);
  EXPECT_TRUE(missing->empty());

  // With a plain file in the folder's place the directory iterator fails, which the listing treats
  // like a missing folder.
  write_file(backups(app), "not a folder");
  auto file = list_restore_points(app);
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->empty());

  // Not knowing where the folder would be is an error, whereas a folder that doesn't exist yet is
  // an empty list.
  app.fail_documents_dir = true;
  app.fail_home_dir = true;
  auto unknown = list_restore_points(app);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "unknown path");
}

TEST_F(RestorePointFolder, DeleteRefusesWhatIsNotARestorePoint) {
  // The name is a proper one, so the refusal rests on the place alone.
  auto other = app.root() / "before-write-20261221-230000.syx";
  write_file(other, "x");
  auto r = delete_restore_point(app, other.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), other.string() + " is not a restore point");
  EXPECT_TRUE(fs::exists(other));

  auto mine = put("before-write-20261221-230000.syx", {dump("U1:01", "A")});
  ASSERT_TRUE(delete_restore_point(app, mine.string()));
  EXPECT_FALSE(fs::exists(mine));
}

TEST_F(RestorePointFolder, CommandsAnswerJsonAndReadTheirArguments) {
  auto mine = put("before-write-20261221-230000.syx", {dump("U1:01", "A")});
  EXPECT_EQ(backup_dir_command(app, Json::object()).value(), Json(display_path(folder)));
  auto listed = list_restore_points_command(app, Json::object());
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0]["path"], display_path(mine));

  // Covers a missing key and a value of the wrong type; both must be refused before the file is
  // touched.
  for (const auto& bad : {Json::object(), Json{{"path", 5}}}) {
    auto r = delete_restore_point_command(app, bad);
    ASSERT_FALSE(r) << bad.dump();
    EXPECT_EQ(r.error().rfind("invalid args `path` for command `delete_restore_point`", 0), 0u)
        << r.error();
  }
  EXPECT_TRUE(fs::exists(mine));
  // A deletion has no result of its own, so its answer is JSON null.
  EXPECT_EQ(delete_restore_point_command(app, Json{{"path", mine.string()}}).value(),
            Json(nullptr));
  EXPECT_FALSE(fs::exists(mine));
}

}  // namespace
}  // namespace velmar::commands
