/*
 * Checks the argument readers on literal JSON, then two helpers the command tests lean on: the
 * responder and the fake application handle. The reader tests call read_value or read_record for
 * bare reasons and ArgReader for the full text with key and command. Error texts are compared word
 * for word where the wording matters, so changing a message in the readers breaks these tests.
 */
#include "args.hpp"

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "invocation.hpp"

namespace velmar::args {
namespace {

struct Req {
  std::uint32_t id = 0;
  std::string target;
};

// The order of the fields here is also the order of the elements when the record comes as an
// array: id first, then target.
Read<Req> read_req(const Json& v) {
  return read_record<Req>(v, "WriteRequest", field("id", &Req::id), field("target", &Req::target));
}

// One JSON text and whether each of the three integer kinds accepts it.
struct IntCase {
  const char* json;
  bool u32_ok;
  bool index_ok;
  bool i32_ok;
};

// The rows sit on both sides of each limit: 4294967295 is the last u32, 4294967296 fits only
// Index, 2147483648 is one too many for i32 and -2147483648 is its lowest value.
TEST(ArgReader, IntegerKindsTakeOnlyWholeJsonIntegersInRange) {
  const IntCase cases[] = {
      {"0", true, true, true},
      {"4294967295", true, true, false},
      {"4294967296", false, true, false},
      {"-1", false, false, true},
      {"-2147483648", false, false, true},
      {"-2147483649", false, false, false},
      {"2147483648", true, true, false},
      {"1.0", false, false, false},
      {"1.5", false, false, false},
      {"\"5\"", false, false, false},
      {"null", false, false, false},
      {"true", false, false, false},
  };
  for (const auto& c : cases) {
    Json v = Json::parse(c.json);
    EXPECT_EQ(read_value<std::uint32_t>(v).has_value(), c.u32_ok) << c.json;
    EXPECT_EQ(read_value<Index>(v).has_value(), c.index_ok) << c.json;
    EXPECT_EQ(read_value<std::int32_t>(v).has_value(), c.i32_ok) << c.json;
  }
  EXPECT_EQ(*read_value<std::uint32_t>(Json::parse("4294967295")), 4294967295u);
  EXPECT_EQ(*read_value<std::int32_t>(Json::parse("-7")), -7);
}

TEST(ArgReader, MissingAndIllTypedArgumentsNameKeyAndCommand) {
  // ArgReader keeps a reference to this object, so it has to be a named variable that outlives the
  // reader.
  Json args = Json::parse(R"({"path": "a.syx", "remove": "no", "zoom": 1.5})");
  ArgReader r("recent_file", args);
  EXPECT_EQ(*r.get<std::string>("path"), "a.syx");
  EXPECT_EQ(r.get<bool>("missing").error(),
            "invalid args `missing` for command `recent_file`: command recent_file missing "
            "required key missing");
  EXPECT_EQ(r.get<bool>("remove").error(),
            "invalid args `remove` for command `recent_file`: invalid type: string \"no\", "
            "expected a boolean");
  EXPECT_EQ(r.get<std::int32_t>("zoom").error(),
            "invalid args `zoom` for command `recent_file`: invalid type: floating point `1.5`, "
            "expected i32");
  // The same 1.5 that was refused as i32 reads as a double; get does not use up an argument.
  EXPECT_DOUBLE_EQ(*r.get<double>("zoom"), 1.5);
}

TEST(ArgReader, OptionalArgumentsMayBeAbsentOrNull) {
  Json args = Json::parse(R"({"font": null, "theme": "dracula", "bad": 3})");
  ArgReader r("set_appearance", args);
  EXPECT_EQ(*r.get<std::optional<std::string>>("theme"), "dracula");
  // The arrow looks at the inner optional: the read succeeded and gave nothing. The last check
  // below uses a dot and so asks whether the read itself succeeded; 3 is neither null nor a
  // string, so it did not.
  EXPECT_FALSE(r.get<std::optional<std::string>>("font")->has_value());
  EXPECT_FALSE(r.get<std::optional<std::string>>("absent")->has_value());
  EXPECT_FALSE(r.get<std::optional<std::string>>("bad").has_value());
}

TEST(ArgReader, RecordsReadFromObjectOrTwoElementArray) {
  // The unknown key `extra` is ignored, even though its value is an array.
  auto obj = read_req(Json::parse(R"({"id": 4294967295, "target": "U1:05", "extra": [1]})"));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->id, 4294967295u);
  EXPECT_EQ(obj->target, "U1:05");
  auto arr = read_req(Json::parse(R"([3, "U4:99"])"));
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->id, 3u);
  EXPECT_EQ(arr->target, "U4:99");

  // An object is judged by keys and an array by its exact length, so one element fails as surely
  // as three. A field of the wrong type fails the whole record.
  EXPECT_EQ(read_req(Json::parse(R"({"target": "U1:05"})")).error(), "missing field `id`");
  EXPECT_EQ(read_req(Json::parse(R"({"id": 1})")).error(), "missing field `target`");
  EXPECT_FALSE(read_req(Json::parse(R"([3])")));
  EXPECT_FALSE(read_req(Json::parse(R"([3, "U1:01", 4])")));
  EXPECT_FALSE(read_req(Json::parse(R"("U1:01")")));
  EXPECT_FALSE(read_req(Json::parse(R"({"id": -1, "target": "U1:05"})")));
  EXPECT_FALSE(read_req(Json::parse(R"({"id": "1", "target": "U1:05"})")));
}

TEST(ArgReader, ListsPairsAndTextMaps) {
  EXPECT_EQ(read_value<std::vector<std::uint32_t>>(Json::parse("[]"))->size(), 0u);
  // One bad element refuses the whole list; the 1 already read is dropped.
  EXPECT_FALSE(read_value<std::vector<std::uint32_t>>(Json::parse("[1, 2.5]")));
  auto pairs = read_value<std::vector<TextPair>>(Json::parse(R"([["U1:01","U1:02"]])"));
  ASSERT_TRUE(pairs);
  EXPECT_EQ((*pairs)[0][1], "U1:02");
  EXPECT_FALSE(read_value<std::vector<TextPair>>(Json::parse(R"([["U1:01"]])")));
  EXPECT_FALSE(read_value<std::vector<TextPair>>(Json::parse(R"([["U1:01","U1:02","U1:03"]])")));
  auto map = read_value<TextMap>(Json::parse(R"({"--bg": "#000", "--fg": "#fff"})"));
  ASSERT_TRUE(map);
  ASSERT_EQ(map->size(), 2u);
  EXPECT_EQ((*map)[0].first, "--bg");  // keeps the order of the keys
  EXPECT_FALSE(read_value<TextMap>(Json::parse(R"({"--bg": 1})")));
}

// The first answer wins: the later reject neither calls the callback again nor replaces the value
// 1.
TEST(Responder, SettlesOnlyOnce) {
  int calls = 0;
  Answer last;
  Responder r([&](Answer a) {
    ++calls;
    last = std::move(a);
  });
  r.resolve(Json(1));
  r.reject("late");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(*last, Json(1));
}

TEST(FakeAppHandle, RecordsEventsAndFailsOnRequest) {
  testing::FakeAppHandle app;
  ASSERT_TRUE(app.emit("progress", Json::object()));
  app.fail_emit = true;
  EXPECT_FALSE(app.emit("progress", Json::object()));
  // Still one event, because the emit that was told to fail is not recorded.
  EXPECT_EQ(app.events_named("progress").size(), 1u);
  app.fail_documents_dir = true;
  EXPECT_FALSE(app.documents_dir());
  EXPECT_TRUE(app.home_dir());
  // Atomic because the job runs on another thread; wait_idle has to come before the value is read.
  std::atomic<int> ran{0};
  app.spawn_blocking([&] { ran = 1; });
  app.wait_idle();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace velmar::args
