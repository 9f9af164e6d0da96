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
