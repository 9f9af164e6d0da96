/*
 * Checks .syx writing and reading against real files in a temporary folder. The write tests
 * compare file contents with separately encoded messages and list the folder to catch leftovers.
 * The read tests build a file from wanted, unwanted and damaged pieces and look at which slots
 * come back, then tell an unreadable file from an empty one.
 */
#include "syx_files.hpp"

#include <filesystem>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

namespace fs = std::filesystem;
using testing::encoded;
using testing::make_program;
using testing::program_dump;
using velmar::testing::read_file;
using velmar::testing::TempDir;
using velmar::testing::write_file;
using velmar::testing::file_names;

TEST(WriteSyxFile, WritesTheEncodingsBackToBack) {
  TempDir dir;
  const auto a = program_dump(0, 4, make_program(1, "A"));
  const core::SysexMessage b = core::EditBufferDump{make_program(2, "B")};
  struct Case {
    std::vector<core::SysexMessage> messages;
    std::string bytes;
  };
  const std::vector<Case> cases{
      {{}, ""},
      {{a}, encoded(a)},
      {{a, b, a}, encoded(a) + encoded(b) + encoded(a)},
  };
  // The cases share one path, so from the second case on each write also replaces the file of the
  // case before.
  for (const auto& c : cases) {
    const fs::path path = dir / "out.syx";
    ASSERT_TRUE(write_syx_file(path, c.messages));
    EXPECT_EQ(read_file(path), c.bytes);
  }
  // Only the file itself is left: no temporary beside it.
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"out.syx"});
}

TEST(WriteSyxFile, CreatesMissingFoldersAndReplacesAWholeFile) {
  TempDir dir;
  const fs::path path = dir / "a" / "b" / "list.syx";
  const auto m = program_dump(1, 2, make_program(3, "Long"));
  ASSERT_TRUE(write_syx_file(path, std::vector{m, m}));
  // The second write is shorter than the first. Appending, or overwriting without cutting the old
  // length, would leave a second message in the file.
  ASSERT_TRUE(write_syx_file(path, std::vector{m}));
  EXPECT_EQ(read_file(path), encoded(m));
}

TEST(WriteSyxFile, FailuresNameTheStepAndLeaveNothingBehind) {
  TempDir dir;
  write_file(dir / "plain", "x");
  // plain is a regular file, so no folder can be made below it and the call fails before it
  // writes.
  auto created = write_syx_file(dir / "plain" / "sub" / "x.syx", {});
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error(),
            "Creating " + (dir / "plain" / "sub").string() + ": Not a directory (os error 20)");

  // A folder where the file should go: the rename fails and no temporary stays.
  fs::create_directory(dir / "taken.syx");
  auto written = write_syx_file(dir / "taken.syx", std::vector{program_dump(0, 0, make_program(1, "X"))});
  ASSERT_FALSE(written);
  // rfind with position 0 matches only at the start, so this is a prefix check. The system's own
  // error text after it is left open, apart from the error number marker checked next.
  EXPECT_EQ(written.error().rfind("Writing " + (dir / "taken.syx").string() + ": ", 0), 0u)
      << written.error();
  EXPECT_NE(written.error().find(" (os error "), std::string::npos);
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"plain", "taken.syx"}));
  EXPECT_TRUE(fs::is_empty(dir / "taken.syx"));
}

// Two slots remain out of the whole mix. {1, 9} appears twice and holds Second, {6, 0} holds
// Factory, and {0, 0} is missing because its dump is cut off after 600 bytes. The edit buffer and
// global dumps carry no program for a slot and are skipped.
TEST(ReadSyxPrograms, KeepsProgramDumpsByFileSlotLaterOneWinning) {
  TempDir dir;
  const auto first = make_program(1, "First");
  const auto second = make_program(2, "Second");
  const auto factory = make_program(3, "Factory");
  const std::string junk = "text between \x01\x02";
  const std::string bytes =
      junk + encoded(program_dump(1, 9, first)) + junk +
      encoded(core::EditBufferDump{make_program(4, "Edit")}) +
      encoded(core::GlobalParametersDump{{1, 2, 3}}) + std::string("\xF0\x01\x2A\x0B\xF7", 5) +
      encoded(program_dump(6, 0, factory)) + encoded(program_dump(1, 9, second)) +
      encoded(program_dump(0, 0, first)).substr(0, 600);  // truncated at the end
  write_file(dir / "in.syx", bytes);

  auto programs = read_syx_programs(dir / "in.syx");
  ASSERT_TRUE(programs) << programs.error();
  ASSERT_EQ(programs->size(), 2u);
  // The map iterates in slot order, so {1, 9} comes before {6, 0} although its winning dump stands
  // later in the file.
  auto it = programs->begin();
  EXPECT_EQ(it->first, (Location{1, 9}));
  EXPECT_EQ(it->second, second);
  ++it;
  EXPECT_EQ(it->first, (Location{6, 0}));
  EXPECT_EQ(it->second, factory);
}

TEST(ReadSyxPrograms, UnreadableFileAnswersTheReadingText) {
  TempDir dir;
  auto missing = read_syx_programs(dir / "gone.syx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Reading " + (dir / "gone.syx").string() + ": No such file or directory (os error 2)");
  // An empty file is a successful read with no programs, unlike the missing file above.
  write_file(dir / "empty.syx", "");
  auto empty = read_syx_programs(dir / "empty.syx");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace velmar::commands
