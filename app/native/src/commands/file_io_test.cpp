#include "file_io.hpp"



#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "file_size_limit.hpp"
#include "velmar/core/text.hpp"

namespace velmar {
namespace {

using testing::TempDir;
namespace fs = std::filesystem;
using velmar::testing::file_names;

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
  auto refused = rename_without_replacing(dir / "a", dir / "b");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().value(), EEXIST);
  EXPECT_EQ(testing::read_file(dir / "b"), "old");
  ASSERT_TRUE(rename_without_replacing(dir / "a", dir / "c"));
  EXPECT_EQ(testing::file_names(dir.path()), (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(testing::read_file(dir / "c"), "new");
}

TEST(FileIo, InvalidUtf8BecomesReplacementCharacter) {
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
  auto target = dir / (std::string(251, 'n') + ".csv");
  ASSERT_TRUE(write_file_atomic(target, "x"));
  EXPECT_EQ(testing::read_file(target), "x");
  EXPECT_EQ(file_names(dir.path()).size(), 1u);
}

TEST(FileIo, MissingFolderFailsWithoutCreatingAnything) {
  TempDir dir;
  testing::write_file(dir / "file", "x");
  auto r = write_file_atomic(dir / "file" / "a.syx", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().value(), ENOTDIR);
}

}  // namespace
}  // namespace velmar
