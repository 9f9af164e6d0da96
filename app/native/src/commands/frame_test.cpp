/*
 * Checks the pieces that the device commands share: reading argument records, the exact JSON text
 * of results and progress, the hand-over to the blocking pool, and opening a session without a
 * connection. The record tests need no app. The others use an app fixture, and the pool tests go
 * through run_and_wait, which turns the responder's callback into a plain return value.
 */
#include "frame.hpp"

#include <future>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::make_program;

TEST(ArgumentRecords, ReadFromObjectsOrPairsAndRefuseTheRest) {
  struct Case {
    Json writes;
    std::optional<std::string> error;  // none: read as id 7, target "U1:05"
  };
  // The reader puts this text in front of every failure, so the cases list only the part that
  // differs.
  const std::string frame = "invalid args `writes` for command `write_programs`: ";
  // Covers key order, ignored extra keys and the pair form, then lengths, missing fields and wrong
  // types. 4294967296 is one more than a u32 can hold and must be refused instead of wrapping
  // round to 0.
  const std::vector<Case> cases{
      {Json::parse(R"([{"id":7,"target":"U1:05"}])"), std::nullopt},
      {Json::parse(R"([{"target":"U1:05","extra":[1],"id":7}])"), std::nullopt},
      {Json::parse(R"([[7,"U1:05"]])"), std::nullopt},
      {Json::parse(R"([[7]])"), "invalid length 1, expected struct WriteRequest with 2 elements"},
      {Json::parse(R"([[7,"U1:05",1]])"),
       "invalid length 3, expected struct WriteRequest with 2 elements"},
      {Json::parse(R"([{"target":"U1:05"}])"), "missing field `id`"},
      {Json::parse(R"([{"id":7}])"), "missing field `target`"},
      {Json::parse(R"([{"id":-1,"target":"U1:05"}])"),
       "invalid value: integer `-1`, expected u32"},
      {Json::parse(R"([{"id":4294967296,"target":"U1:05"}])"),
       "invalid value: integer `4294967296`, expected u32"},
      {Json::parse(R"([{"id":1.5,"target":"U1:05"}])"),
       "invalid type: floating point `1.5`, expected u32"},
      {Json::parse(R"([{"id":"7","target":"U1:05"}])"),
       "invalid type: string \"7\", expected u32"},
      {Json::parse(R"([{"id":7,"target":5}])"), "invalid type: integer `5`, expected a string"},
      {Json::parse(R"(["U1:05"])"), "invalid type: string \"U1:05\", expected struct WriteRequest"},
      {Json::parse(R"({"id":7})"), "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    const Json args{{"writes", c.writes}};
    auto r = args::ArgReader("write_programs", args).get<std::vector<WriteRequest>>("writes");
    if (!c.error) {
      ASSERT_TRUE(r) << c.writes.dump() << ": " << r.error();
      ASSERT_EQ(r->size(), 1u);
      EXPECT_EQ((*r)[0].id, 7u);
      EXPECT_EQ((*r)[0].target, "U1:05");
    } else {
      ASSERT_FALSE(r) << c.writes.dump();
      EXPECT_EQ(r.error(), frame + *c.error);
    }
  }
  // The largest id and an empty list are read.
  const Json big{{"renames", Json::parse(R"([[4294967295,"Pad"]])")}};
  auto renames = args::ArgReader("rename_programs", big).get<std::vector<RenameRequest>>("renames");
  ASSERT_TRUE(renames);
  // The largest u32, one below the value refused above.
  EXPECT_EQ((*renames)[0].id, 4294967295u);
  EXPECT_EQ((*renames)[0].name, "Pad");
  const Json none{{"changes", Json::array()}};
  auto changes = args::ArgReader("set_file_locations", none).get<std::vector<NewLocation>>("changes");
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes->empty());
}

TEST(Records, JsonFormsAreCompactWithKeysInOrder) {
  const Program p = make_program(3, "Soft Pad", "Bell");
  const PatchSummary s = summarize_program(2, Location{0, 4}, p);
  // The summary's own JSON serves as a building block, so this test pins the records around it and
  // not the form of a summary.
  const std::string row = to_json(s).dump();
  // Compares whole texts, since a comparison key by key would not notice a changed key order or
  // added spaces.
  EXPECT_EQ(to_json(ReadResult{{s}, false}).dump(), "{\"patches\":[" + row + "],\"complete\":false}");
  EXPECT_EQ(to_json(WriteResult{"/b/before-write-20260101-101010.syx", {s, s}}).dump(),
            "{\"backupPath\":\"/b/before-write-20260101-101010.syx\",\"written\":[" + row + "," +
                row + "]}");
  EXPECT_EQ(to_json(RenameResult{std::nullopt, {}}).dump(), "{\"backupPath\":null,\"patches\":[]}");
  EXPECT_EQ(to_json(RenameResult{"x.syx", {s}}).dump(),
            "{\"backupPath\":\"x.syx\",\"patches\":[" + row + "]}");
  EXPECT_EQ(to_json(LoadResult{{s}, 3, 41}).dump(),
            "{\"patches\":[" + row + "],\"skipped\":3,\"stray_bytes\":41}");

  // Location {7, 98} is shown as F4:99, and the label joins verb, slot and program name with
  // single spaces. The counts 1 and 2 are passed through unchanged.
  const Progress progress = make_progress("Backing up", Location{7, 98}, p, 1, 2);
  EXPECT_EQ(progress.label, "Backing up F4:99 Soft Pad");
  EXPECT_EQ(to_json(progress).dump(), "{\"label\":\"Backing up F4:99 Soft Pad\",\"done\":1,\"total\":2}");
}

// Runs a body on the pool and returns its answer to the calling thread. A second answer would make
// set_value throw, as a promise takes one value only.
Answer run_and_wait(AppFixture& f, std::function<Answer()> body) {
  std::promise<Answer> promise;
  auto future = promise.get_future();
  run_blocking(*f.app, Responder([&](Answer a) { promise.set_value(std::move(a)); }),
               std::move(body));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  auto answer = future.get();
  // The responder refers to the promise in this stack frame, and the answer can arrive before the
  // job has quite finished. Waiting for the pool keeps the frame alive until the job is done with
  // it.
  f.app->wait_idle();
  return answer;
}

TEST(RunBlocking, RunsOffTheCallingThreadAndAnswersOnce) {
  AppFixture f;
  const auto caller = std::this_thread::get_id();
  std::thread::id ran_on;
  auto answer = run_and_wait(f, [&]() -> Answer {
    // Written on the pool thread and read by the test only after the future has delivered the
    // answer, so the two accesses can't overlap.
    ran_on = std::this_thread::get_id();
    return Json("1.0.4.2");
  });
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "1.0.4.2");
  EXPECT_NE(ran_on, caller);

  auto failed = run_and_wait(f, []() -> Answer { return tl::make_unexpected("Not connected"); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Not connected");
}

TEST(RunBlocking, AFailedTaskOrAnUnwritableAnswerBecomesItsErrorText) {
  AppFixture f;
  auto thrown = run_and_wait(f, []() -> Answer { throw std::runtime_error("pool task failed"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error(), "pool task failed");

  // The body itself succeeds here. The byte FF can't occur in UTF-8, so the failure comes from
  // writing the answer as JSON, and its text has to reach the caller as the error.
  auto unwritable = run_and_wait(f, []() -> Answer { return Json(std::string("bad \xFF")); });
  ASSERT_FALSE(unwritable);
  EXPECT_NE(unwritable.error().find("UTF-8"), std::string::npos) << unwritable.error();
}

TEST(DeviceSession, WithoutAConnectionFailsAndLeavesThePendingNote) {
  AppFixture f;
  *f.state().pending_note.lock() = PendingNote{3, 1, 60};
  auto session = open_device_session(f.state());
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error(), "Not connected to a Prophet 12");
  // The session fails before it gets to releasing the note, so the note set above must still be
  // stored.
  EXPECT_TRUE(f.state().pending_note.lock()->has_value());
  // The lock is free again.
  EXPECT_FALSE(f.state().connection.lock()->has_value());
}

}  // namespace
}  // namespace velmar::commands
