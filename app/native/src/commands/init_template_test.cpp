/*
 * Runs the template functions against a simulated instrument and a real folder on disk. Captures
 * go through the command function as the UI's would, and the results are checked in three places:
 * the answer, the bytes of the file and the messages the simulator received. The failure tests
 * break one stage at a time, from connection to final rename, and compare the file or folder
 * afterwards. The last test skips the capture and feeds hand-made files to the loader.
 */
#include "init_template.hpp"


#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#include "connection_commands.hpp"
#include "file_size_limit.hpp"
#include "temp_dir.hpp"
#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppFixture;
using testing::call_device;
using testing::encoded;
using testing::make_program;
using testing::program_dump;
using velmar::testing::file_names;
using velmar::testing::read_file;
using velmar::testing::write_file;

// The template's path is spelled out here rather than taken from init_template_path, so the tests
// would notice if the code under test chose another place.
struct InitTemplateTest : ::testing::Test {
  AppFixture f;
  fs::path file = f.app->root() / "data" / std::string(APP_IDENTIFIER) / "init-template.syx";

  // ASSERT_TRUE returns from the function it stands in, so this helper has to return void.
  void connect() {
    ASSERT_TRUE(f.connect_simulator(150ms));
  }
  Answer capture() {
    return call_device(f.app, capture_init_template_command, "capture_init_template",
                       Json::object());
  }
  Answer has() { return has_init_template_command(*f.app, Json::object()); }
};

TEST_F(InitTemplateTest, CaptureWritesTheEditBufferAndReplacesAnEarlierTemplate) {
  connect();
  ASSERT_EQ(has(), Json(false));
  const auto first = make_program(1, "Init One");
  const auto second = make_program(2, "Init Two");
  // The first round creates the file and the second replaces it; the loaded program must follow
  // each time.
  for (const auto& p : {first, second}) {
    f.synth.set_edit_buffer(p);
    auto r = capture();
    ASSERT_TRUE(r) << r.error();
    // dump() gives JSON text, so the expected value carries quotation marks: the answer must be a
    // JSON string.
    EXPECT_EQ(r->dump(), "\"" + core::program_name(p) + "\"");
    EXPECT_EQ(read_file(file), encoded(core::EditBufferDump{p}));
    // Pins the length as a plain number, since the line above uses the same encoder for its
    // expected value.
    EXPECT_EQ(read_file(file).size(), 1176u);
    auto loaded = load_init_template(*f.app);
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(**loaded, p);
  }
  EXPECT_EQ(has(), Json(true));
  fs::remove(file);
  // Deleting the file alone changes the answer, so no earlier result may be remembered.
  EXPECT_EQ(has(), Json(false));
}

TEST_F(InitTemplateTest, CaptureReleasesTheNoteFirstAndTheConnectionBeforeTheFile) {
  connect();
  *f.state().pending_note.lock() = PendingNote{1, 2, 64};
  // Drops the traffic of connecting, so that the count of two messages below covers the capture
  // alone.
  f.synth.clear_received();
  f.synth.set_edit_buffer(make_program(5, "Init"));
  // Asked for once the edit buffer is in: another thread must get the connection by then.
  std::future<void> other;
  bool connection_free = false;
  // The capture asks for the data folder between fetching the program and writing the file, which
  // makes this hook the place to see whether the connection is already free.
  f.app->on_data_dir = [&] {
    // The future is declared outside the hook because the destructor of a std::async future waits
    // for its task; inside, it would hang if the capture still held the lock.
    other = std::async(std::launch::async, [&] { (void)f.state().connection.lock(); });
    connection_free = other.wait_for(1s) == std::future_status::ready;
  };
  auto r = capture();
  // The hook refers to locals of this test, so it is removed before they go out of scope.
  f.app->on_data_dir = nullptr;
  ASSERT_TRUE(r) << r.error();
  ASSERT_TRUE(other.valid());
  other.get();
  EXPECT_TRUE(connection_free);
  EXPECT_EQ(read_file(file), encoded(core::EditBufferDump{make_program(5, "Init")}));
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 2u);
  // In MIDI, 0x81 is a Note Off on the second channel, followed by note 64 with velocity 0; it
  // must precede the request.
  EXPECT_EQ(sent[0].bytes, (velmar::testing::SimBytes{0x81, 64, 0}));
  const auto request = encoded(core::EditBufferRequest{});
  EXPECT_EQ(sent[1].bytes, velmar::testing::SimBytes(request.begin(), request.end()));
  EXPECT_FALSE(f.state().pending_note.lock()->has_value());
}

TEST_F(InitTemplateTest, AFailedCaptureLeavesTheTemplateAlone) {
  fs::create_directories(file.parent_path());
  write_file(file, encoded(core::EditBufferDump{make_program(3, "Old")}));
  const std::string old = read_file(file);

  // Taken before connect(), so this capture fails on the missing connection.
  auto unconnected = capture();
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error(), "Not connected to a Prophet 12");

  connect();
  f.synth.set_faults(testing::silent());
  auto timed_out = capture();
  ASSERT_FALSE(timed_out);
  EXPECT_EQ(timed_out.error(),
            "timed out waiting for edit buffer (is MIDI SysEx Enable on and SysEx Cable set to "
            "this port?)");
  EXPECT_EQ(read_file(file), old);

  // With the instrument answering again, the next capture gets as far as the data folder and fails
  // there.
  f.synth.set_faults({});
  f.app->fail_data_dir = true;
  auto no_folder = capture();
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "unknown path: no data folder");
  // The check passes the folder error on instead of answering false.
  EXPECT_EQ(has().error(), "unknown path: no data folder");
  f.app->fail_data_dir = false;
  EXPECT_EQ(read_file(file), old);
}

TEST_F(InitTemplateTest, ACaptureWhoseWriteFailsKeepsTheOldTemplate) {
  connect();
  fs::create_directories(file.parent_path());
  const std::string old = encoded(core::EditBufferDump{make_program(3, "Old")});
  write_file(file, old);
  f.synth.set_edit_buffer(make_program(4, "New"));
  // A file-size limit makes the write fail part-way, as a full disk would.
  auto r = [&] {
    // A template takes 1176 bytes, so a limit of 1000 lets the write start but not finish. The
    // limit ends with the lambda, before the checks run.
    velmar::testing::FileSizeLimit limit(1000);
    return capture();
  }();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Writing " + file.string() + ": File too large (os error 27)");
  EXPECT_EQ(read_file(file), old);
  // A count of one means the unfinished new file was removed as well.
  EXPECT_EQ(file_names(file.parent_path()).size(), 1u);
}

TEST_F(InitTemplateTest, WriteFailuresAnswerTheFileTexts) {
  connect();
  // The data folder is a file.
  fs::create_directories(f.app->root() / "data");
  // A plain file now stands where the template's folder belongs, so creating the folder fails.
  write_file(file.parent_path(), "not a folder");
  auto r = capture();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            "Creating " + file.parent_path().string() + ": Not a directory (os error 20)");
  // The file is a folder: the rename over it fails and nothing is left beside it.
  fs::remove(file.parent_path());
  fs::create_directories(file);
  auto blocked = capture();
  ASSERT_FALSE(blocked);
  // rfind with position 0 tests for a prefix, leaving the system's own error wording open.
  EXPECT_EQ(blocked.error().rfind("Writing " + file.string() + ": ", 0), 0u) << blocked.error();
  EXPECT_EQ(file_names(file.parent_path()).size(), 1u);
}

TEST_F(InitTemplateTest, LoadsTheFirstProgramOfAnyTemplateFile) {
  const auto a = make_program(1, "A");
  const auto b = make_program(2, "B");
  // Cutting the dump to 40 bytes and closing it with 0xF7 gives a span that is framed as SysEx but
  // too short to parse.
  const std::string damaged = encoded(program_dump(0, 0, a)).substr(0, 40) + "\xF7";
  struct Case {
    std::string what;
    std::string bytes;
    std::optional<Program> program;  // none: the "doesn't contain a program" failure
  };
  // In the first case the expected program is the one that comes first in the file, although the
  // second dump carries the lower numbers.
  const std::vector<Case> cases{
      {"global parameters, then two program dumps",
       encoded(core::GlobalParametersDump{{1, 2, 3}}) + encoded(program_dump(6, 50, a)) +
           encoded(program_dump(0, 1, b)),
       a},
      {"a damaged span, then an edit-buffer dump", damaged + encoded(core::EditBufferDump{b}), b},
      {"empty", "", std::nullopt},
      {"only bytes outside spans", "hello \xF7 world", std::nullopt},
      {"only requests", encoded(core::EditBufferRequest{}), std::nullopt},
  };
  for (const auto& c : cases) {
    fs::create_directories(file.parent_path());
    write_file(file, c.bytes);
    auto loaded = load_init_template(*f.app);
    auto answer = has();
    if (c.program) {
      ASSERT_TRUE(loaded && *loaded) << c.what;
      EXPECT_EQ(**loaded, *c.program) << c.what;
      EXPECT_EQ(answer, Json(true)) << c.what;
    } else {
      const std::string text =
          file.string() + " doesn't contain a program; capture the template again";
      ASSERT_FALSE(loaded) << c.what;
      EXPECT_EQ(loaded.error(), text);
      ASSERT_FALSE(answer) << c.what;
      EXPECT_EQ(answer.error(), text);
    }
  }
  fs::remove(file);
  // A missing file is a success without a program, unlike the empty file above, which is an error.
  auto missing = load_init_template(*f.app);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

}  // namespace
}  // namespace velmar::commands
