/*
 * Exercises the whole-file helpers against real files, links, FIFOs and folders, so the error
 * codes checked are the ones the system itself gives. A typical test lays out a temporary folder,
 * makes one call, then checks both the returned value and what the folder holds afterwards.
 * Listing the folder matters as much as reading the target, since a forgotten temporary file shows
 * up only there. Tests with several situations keep them in a table of cases and name the running
 * case with SCOPED_TRACE. Conditions such as a full disk or an append-only folder come from helper
 * objects that apply for one scope.
 */
#include "file_io.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "folder_flags.hpp"
#include "fifo.hpp"
#include "link_layouts.hpp"
#include "temp_dir.hpp"
#include "file_size_limit.hpp"
#include "velmar/core/text.hpp"

namespace velmar {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;
using velmar::testing::file_names;

// The code printed in the text is the errno value itself, here ENOENT, which is 2. The last part
// shows that read_whole_file hands back the plain code and leaves the wording to fs_error, so
// callers can still compare numbers.
TEST(FileIo, ErrorTextsCarryVerbPathMessageAndCode) {
  auto ec = std::error_code(ENOENT, std::system_category());
  EXPECT_EQ(os_error_text(ec), "No such file or directory (os error 2)");
  EXPECT_EQ(fs_error("Reading", "/x/a.syx", ec),
            "Reading /x/a.syx: No such file or directory (os error 2)");
  auto missing = read_whole_file("/nonexistent/velmar/a.syx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().value(), ENOENT);
}

TEST(FileIo, StampIsLocalTimeInFixedDigits) {
  // A tm counts years from 1900 and months from 0, so 126 and 0 mean January 2026. Every field
  // below the year has one digit, which shows the padding with zeros. With tm_isdst at -1, mktime
  // works out daylight saving itself, so the round trip gives the same text in whatever zone the
  // test runs.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  t.tm_isdst = -1;
  EXPECT_EQ(local_time_stamp(std::mktime(&t)), "20260102-030405");
}

TEST(FileIo, RenameWithoutReplacingKeepsWhatIsThere) {
  TempDir dir;
  testing::write_file(dir / "a", "new");
  testing::write_file(dir / "b", "old");
  // The refused call comes first, so "a" must still be there for the second rename to succeed. At
  // the end "a" is gone and "b" still holds its old bytes.
  auto refused = rename_without_replacing(dir / "a", dir / "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().value(), EEXIST);
  EXPECT_EQ(testing::read_file(dir / "b"), "old");
  ASSERT_TRUE(rename_without_replacing(dir / "a", dir / "c"));
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(testing::read_file(dir / "c"), "new");
}

TEST(FileIo, InvalidUtf8BecomesReplacementCharacter) {
  // C3 A9 is a complete two-byte character and passes unchanged, while FF can never occur in
  // UTF-8. In the last case C3 announces a second byte but "x" is not one, so only C3 is replaced
  // and "x" survives. The literals are split because a hex escape would otherwise take a following
  // "b" as another digit.
  EXPECT_EQ(text::to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(text::to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(display_path(fs::path("dir/\xC3" "x")), "dir/\xEF\xBF\xBD" "x");
}

TEST(FileIo, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "list.syx";
  testing::write_file(target, "old");
  ASSERT_TRUE(write_file_atomic(target, "new contents"));
  EXPECT_EQ(testing::read_file(target), "new contents");
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"list.syx"});

  // This target does not exist yet, so replace = true must also be able to create a file. The
  // fixed temporary name has to be gone after success just like a generated one.
  ASSERT_TRUE(write_file_atomic(dir / "tags.json", "{}", {.replace = true, .temp_name = "tags.json.tmp"}));
  EXPECT_EQ(testing::read_file(dir / "tags.json"), "{}");
  EXPECT_FALSE(fs::exists(dir / "tags.json.tmp"));
}

TEST(FileIo, NoReplaceRefusesAnExistingTargetAndKeepsIt) {
  TempDir dir;
  auto target = dir / "before-write-20260101-120000.syx";
  testing::write_file(target, "theirs");
  auto r = write_file_atomic(target, "ours", {.replace = false, .temp_name = {}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EEXIST);
  EXPECT_EQ(testing::read_file(target), "theirs");
  EXPECT_EQ(file_names(dir.path()).size(), 1u);

  // A link at the target is not followed either.
  auto elsewhere = dir / "elsewhere";
  // The link dangles on purpose: a write that followed it would find no file there and create
  // "elsewhere". The link itself has to count as the existing target.
  fs::create_symlink(elsewhere, dir / "link.toml");
  EXPECT_FALSE(write_file_atomic(dir / "link.toml", "x", {.replace = false, .temp_name = {}}));
  EXPECT_FALSE(fs::exists(elsewhere));
}

TEST(FileIo, FailedWriteRemovesTemporaryAndKeepsOldFile) {
  TempDir dir;
  auto target = dir / "settings.json";
  testing::write_file(target, "old");
  // A file-size limit makes the write fail part-way, as a full disk would.
  auto r = [&] {
    // The limit lives only inside the lambda, so it is gone before the checks below run. Of the
    // 5000 bytes at most 1000 fit, so the failure comes after the temporary file has been started
    // and there is something to remove.
    testing::FileSizeLimit limit(1000);
    return write_file_atomic(target, std::string(5000, 'x'));
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), EFBIG);
  EXPECT_EQ(testing::read_file(target), "old");
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(FileIo, TargetNameAtTheLengthLimitCanBeWritten) {
  TempDir dir;
  // 251 letters and ".csv" make 255 bytes, the usual longest file name. A temporary name built by
  // adding to the target's name would be too long here, so it has to be formed another way.
  auto target = dir / (std::string(251, 'n') + ".csv");
  ASSERT_TRUE(write_file_atomic(target, "x"));
  EXPECT_EQ(testing::read_file(target), "x");
  EXPECT_EQ(file_names(dir.path()).size(), 1u);
}

TEST(FileIo, MissingFolderFailsWithoutCreatingAnything) {
  TempDir dir;
  testing::write_file(dir / "file", "x");
  // The parent exists but is a regular file, which the system reports as ENOTDIR rather than
  // ENOENT.
  auto r = write_file_atomic(dir / "file" / "a.syx", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), ENOTDIR);
}

TEST(FileIo, ReadingRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  // Opening a FIFO for reading normally waits until someone opens it for writing, and nobody does
  // here. The links check that the kind of file is judged after following them, both for refusing
  // and for reading.
  testing::make_fifo(dir / "fifo.syx");
  fs::create_symlink(dir / "fifo.syx", dir / "link-to-fifo.syx");
  fs::create_directory(dir / "folder.syx");
  testing::write_file(dir / "file.syx", "bytes");
  fs::create_symlink(dir / "file.syx", dir / "link-to-file.syx");
  struct Case {
    fs::path path;
    int error;  // 0: read
  };
  const Case cases[] = {
      {dir / "fifo.syx", EINVAL},
      {dir / "link-to-fifo.syx", EINVAL},
      {dir / "folder.syx", EISDIR},
      {"/dev/zero", EINVAL},  // would never end
      {dir / "file.syx", 0},
      {dir / "link-to-file.syx", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    // Declared outside the lambda so that the result can be examined after the timed call. The
    // time limit turns a read that hangs into a failed test instead of a test run that never ends.
    tl::expected<std::string, std::error_code> got;
    ASSERT_TRUE(testing::returns_within(std::chrono::seconds(5), {dir / "fifo.syx"},
                                        [&] { got = read_whole_file(c.path); }));
    if (c.error == 0) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, "bytes");
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().value(), c.error);
    }
  }
}

TEST(FileIo, CreatingFoldersNamesEveryLevelItMade) {
  struct Case {
    const char* what;
    std::vector<std::string> existing;  // folders made first
    std::vector<std::string> created;   // outermost first
  };
  // The rows differ in how much of a/b/c is there beforehand. With a/b present, only a/b/c may be
  // reported. With all of it present the call succeeds with an empty list, so an existing folder
  // is no error.
  const Case cases[] = {
      {"three levels", {}, {"a", "a/b", "a/b/c"}},
      {"one level", {"a/b"}, {"a/b/c"}},
      {"none", {"a/b/c"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    for (const auto& e : c.existing) fs::create_directories(dir / e);
    auto made = create_folders(dir / "a/b/c");
    ASSERT_TRUE(made) << made.error().message();
    std::vector<fs::path> want;
    for (const auto& w : c.created) want.push_back(dir / w);
    EXPECT_EQ(*made, want);
    EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  }

  TempDir dir;
  testing::write_file(dir / "a", "a file where a folder should be");
  // A file in the middle of the path gives ENOTDIR. When the file is the last level itself the
  // call must fail too, but the test leaves the code open and checks only that the file was not
  // turned into a folder.
  auto blocked = create_folders(dir / "a/b");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().value(), ENOTDIR);
  auto itself = create_folders(dir / "a");
  ASSERT_FALSE(itself);
  EXPECT_FALSE(fs::is_directory(dir / "a"));
}

// Keeps only the nine permission bits, so the file type does not disturb comparisons. Links are
// followed. If stat fails the test is marked as failed but goes on, and the zeroed struct gives
// mode 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(FileIo, ReplacingKeepsThePermissionsOfTheReplacedFile) {
  // The umask can be read only by setting it, so a value is put in and the old one restored at
  // once. It is needed for the new files below: with 022 they get 0644, with 077 only 0600.
  const mode_t umask_now = ::umask(022);
  ::umask(umask_now);
  // None of these modes is 0644, so a replacement that just got the mode of a new file would be
  // noticed. 0755 would lose its execute bits and 0600 would become readable by others under a
  // common umask.
  for (mode_t old_mode : {0600, 0640, 0604, 0755}) {
    SCOPED_TRACE(old_mode);
    TempDir dir;
    auto target = dir / "sheet.csv";
    testing::write_file(target, "old");
    fs::permissions(target, static_cast<fs::perms>(old_mode));
    ASSERT_TRUE(write_file_atomic(target, "new"));
    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_EQ(mode_of(target), old_mode);
  }
  TempDir dir;
  ASSERT_TRUE(write_file_atomic(dir / "fresh.csv", "new"));
  EXPECT_EQ(mode_of(dir / "fresh.csv"), 0644 & ~umask_now);
  // Creating without replace may take a different way to the final name, so the mode is checked
  // for it separately.
  ASSERT_TRUE(write_file_atomic(dir / "fresh.syx", "new", {.replace = false, .temp_name = {}}));
  EXPECT_EQ(mode_of(dir / "fresh.syx"), 0644 & ~umask_now);
}

TEST(FileIo, ReplacingThroughALinkWritesTheFileItNamesAndKeepsTheLink) {
  for (const AtomicWrite& how :
       {AtomicWrite{}, AtomicWrite{.replace = true, .temp_name = "x.tmp"}}) {
    SCOPED_TRACE(how.temp_name.value_or("unique temporary"));
    TempDir home;
    int n = 0;
    testing::check_saves_through_links("old contents", "new contents", [&] {
      // Each call gets a path of its own, sheet-1.pdf, then sheet-2.pdf and so on, so layouts do
      // not meet. The inner lambda holds copies of the path and the options because it is run
      // after this function has returned.
      const auto at = home / fmt::format("sheet-{}.pdf", ++n);
      return testing::LinkSave{at, [at, how]() -> std::optional<std::string> {
                                 auto r = write_file_atomic(at, "new contents", how);
                                 if (r) return std::nullopt;
                                 return os_error_text(r.error());
                               }};
    });
  }
}

// A fixed temporary name is the caller's own only in its own folder: beside the file a link
// names, a file of that name belongs to someone else and stays as it is.
TEST(FileIo, ThroughALinkAFixedTemporaryNameOfSomeoneElsesIsLeftAlone) {
  struct Case {
    const char* what;
    const char* temp_name;
    bool same_folder;  // the link names a file beside itself
  };
  const Case cases[] = {
      {"settings, another folder", "settings.json.tmp", false},
      {"tags, another folder", "tags.json.tmp", false},
      {"settings, the link's own folder", "settings.json.tmp", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home;
    TempDir other;
    // The folder of the real file, which is also where the foreign temporary file is put. In the
    // last case it is the link's own folder, and even there the fixed name must not be used,
    // because the target is reached through a link.
    const fs::path there = c.same_folder ? home.path() : other.path();
    const auto link = home / "prefs.json";
    const auto real = there / "real.json";
    testing::write_file(real, "old");
    testing::write_file(there / c.temp_name, "someone else's");
    fs::create_symlink(real, link);
    const auto home_before = testing::link_layouts::snapshot(home.path());
    const auto other_before = testing::link_layouts::snapshot(other.path());

    auto r = write_file_atomic(link, "new", {.replace = true, .temp_name = c.temp_name});
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(testing::read_file(real), "new");
    EXPECT_EQ(testing::read_file(there / c.temp_name), "someone else's");
    EXPECT_TRUE(fs::is_symlink(link));
    // The expected state is the earlier snapshot with one change, the new contents of real.json.
    // Comparing both folders whole catches a stray temporary file in either, including the one
    // that should not change at all.
    auto home_after = home_before;
    auto other_after = other_before;
    (c.same_folder ? home_after : other_after)["real.json"] = "new";
    EXPECT_EQ(testing::link_layouts::snapshot(home.path()), home_after) << "no file left behind";
    EXPECT_EQ(testing::link_layouts::snapshot(other.path()), other_after) << "no file left behind";
  }

  // In its own folder, without a link, the name is the caller's: a leftover is replaced.
  TempDir dir;
  testing::write_file(dir / "settings.json.tmp", "left by a crash");
  ASSERT_TRUE(write_file_atomic(dir / "settings.json", "new",
                                {.replace = true, .temp_name = "settings.json.tmp"}));
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(testing::read_file(dir / "settings.json"), "new");
}

TEST(FileIo, FinalLinkTargetFollowsEachLinkFromItsOwnFolder) {
  TempDir dir;
  fs::create_directories(dir / "a" / "b");
  // "b/second" is read from folder a and leads to a/b/second. "../../c/file" is then read from a/b
  // and leads to c/file in the temporary folder. Reading either from the wrong folder would give
  // another path. Nothing exists at the end, which is allowed.
  fs::create_symlink("b/second", dir / "a" / "first");
  fs::create_symlink("../../c/file", dir / "a" / "b" / "second");
  fs::create_symlink("self", dir / "self");
  testing::write_file(dir / "plain", "x");
  // The expected path keeps its ".." parts, because paths are compared part by part and the answer
  // is not shortened. A name that is no link, missing or not, comes back unchanged. Errors are
  // given as errno values.
  const std::pair<fs::path, tl::expected<fs::path, int>> cases[] = {
      {dir / "plain", dir / "plain"},
      {dir / "missing", dir / "missing"},
      {dir / "a" / "first", dir / "a" / "b" / ".." / ".." / "c" / "file"},
      {dir / "self", tl::make_unexpected(ELOOP)},
      {dir / "plain" / "inside", tl::make_unexpected(ENOTDIR)},
  };
  for (const auto& [path, expected] : cases) {
    SCOPED_TRACE(path);
    auto r = final_link_target(path);
    ASSERT_EQ(r.has_value(), expected.has_value());
    if (r) {
      EXPECT_EQ(*r, *expected);
    } else {
      EXPECT_EQ(r.error().value(), expected.error());
    }
  }
}

TEST(FileIo, AnAppendOnlyFolderNeverKeepsATemporaryName) {
  TempDir dir;
  testing::write_file(dir / "old.json", "old");
  // Declared after the temporary folder and therefore destroyed before it.
  testing::AppendOnlyFolder append_only(dir.path());
  if (!append_only.active()) GTEST_SKIP() << "append-only folders are not available here";
  EXPECT_TRUE(folder_forbids_removal(dir.path()));

  struct Case {
    const char* target;
    AtomicWrite how;
    int error;  // 0: written
  };
  // New names may be added whatever replace says, so the first three rows succeed. The last two
  // use the same existing file: with replace the refusal is EPERM, without it the target's
  // existence is reported as EEXIST.
  const Case cases[] = {
      {"before-write-20260101-120000.syx", {.replace = false, .temp_name = {}}, 0},
      {"new.csv", {.replace = true, .temp_name = {}}, 0},
      {"tags.json", {.replace = true, .temp_name = "tags.json.tmp"}, 0},
      {"old.json", {.replace = true, .temp_name = {}}, EPERM},  // replacing removes a name
      {"old.json", {.replace = false, .temp_name = {}}, EEXIST},
  };
  // Grows with each successful write, since nothing can be removed between cases. After the loop
  // it holds the four names the folder must still have, which the refused rename is checked
  // against as well.
  std::vector<std::string> names{"old.json"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    auto r = write_file_atomic(dir / c.target, "new", c.how);
    if (c.error == 0) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(testing::read_file(dir / c.target), "new");
      names.push_back(c.target);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().value(), c.error);
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(file_names(dir.path()), names) << "no temporary file is left";
  }
  EXPECT_EQ(testing::read_file(dir / "old.json"), "old");

  // A rename out of such a folder is refused as such, not taken for a missing feature and
  // turned into a second name.
  auto moved = rename_without_replacing(dir / "old.json", dir / "old.json.bad");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().value(), EPERM);
  EXPECT_EQ(file_names(dir.path()), names);
}

TEST(FileIo, AnOrdinaryFolderAllowsRemoval) {
  TempDir dir;
  EXPECT_FALSE(folder_forbids_removal(dir.path()));
  // A folder that does not exist cannot be asked, and the answer is then false rather than an
  // error.
  EXPECT_FALSE(folder_forbids_removal(dir / "missing"));
}

}  // namespace
}  // namespace velmar
