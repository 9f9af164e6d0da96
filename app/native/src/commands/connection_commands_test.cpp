#include "connection_commands.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::call_device;
using velmar::testing::FakePort;
using velmar::testing::SimBytes;

const std::string NO_ANSWER =
    "The ports opened, but no Prophet 12 answered. timed out waiting for device inquiry reply "
    "(is MIDI SysEx Enable on and SysEx Cable set to this port?)";

Answer connect(AppFixture& f, Json args = {{"input", 0}, {"output", 0}}) {
  return call_device(f.app, connect_command, "connect", std::move(args));
}

TEST(Connect, AnswersTheVersionOfAKeyboardOrAModule) {
  struct Case {
    std::uint8_t family;
    SimBytes version;
    std::string answer;
  };
  for (const Case& c : {Case{core::DEVICE_ID, {1, 0, 4, 2}, "1.0.4.2"},
                        Case{core::MODULE_FAMILY_ID, {2, 10, 0}, "2.10.0"}}) {
    AppFixture f;
    f.synth.set_family(c.family);
    f.synth.set_version(c.version);
    auto r = connect(f);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.answer);
    EXPECT_EQ(r->dump(), "\"" + c.answer + "\"");
    EXPECT_TRUE(f.connected());
    EXPECT_EQ(f.ports.open_inputs(), 1u);
    EXPECT_EQ(f.ports.open_outputs(), 1u);
  }
}

TEST(Connect, ConnectingAgainClosesThePortsFirst) {
  AppFixture f;
  ASSERT_TRUE(connect(f));
  auto again = connect(f);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "1.0.4.2");
  EXPECT_EQ(f.ports.connects().size(), 4u);  // input and output, twice
  EXPECT_EQ(f.ports.open_inputs(), 1u);
  EXPECT_EQ(f.ports.open_outputs(), 1u);
  EXPECT_TRUE(f.connected());
}

TEST(Connect, NoAnswerLeavesTheApplicationDisconnected) {
  AppFixture f;
  ASSERT_TRUE(connect(f));
  f.synth.set_faults(testing::silent());
  const auto start = std::chrono::steady_clock::now();
  auto r = connect(f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NO_ANSWER);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_FALSE(f.connected());
  EXPECT_EQ(f.ports.open_inputs(), 0u);
  EXPECT_EQ(f.ports.open_outputs(), 0u);
}

TEST(Connect, PortFailuresAnswerTheMidiErrorAndOpenNothing) {
  struct Case {
    std::string what;
    std::function<void(AppFixture&)> setup;
    Json args;
    std::string error;
  };
  const std::vector<Case> cases{
      {"index beyond the list is a name fragment", [](AppFixture&) {},
       {{"input", 7}, {"output", 0}},
       "no MIDI input port matches \"7\"; available: [\"Prophet 12\"]"},
      {"a name fragment that matches one port",
       [](AppFixture& f) {
         f.ports.set_inputs({FakePort{"Other", false}, FakePort{"Prophet 12 port 7", true},
                             FakePort{"Third", false}});
       },
       {{"input", 7}, {"output", 0}}, ""},
      {"output refuses to connect",
       [](AppFixture& f) { f.ports.set_output_connect_error("port busy"); },
       {{"input", 0}, {"output", 0}}, "could not connect to port busy"},
  };
  for (const auto& c : cases) {
    AppFixture f;
    c.setup(f);
    auto r = connect(f, c.args);
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      continue;
    }
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_FALSE(f.connected());
    EXPECT_EQ(f.ports.open_inputs(), 0u) << c.what;
    EXPECT_EQ(f.ports.open_outputs(), 0u) << c.what;
  }
}

TEST(Connect, ArgumentErrorsComeBeforeAnyPortIsTouched) {
  AppFixture f;
  auto missing = connect(f, {{"input", 0}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `output` for command `connect`: command connect missing required key "
            "output");
  auto negative = connect(f, {{"input", -1}, {"output", 0}});
  ASSERT_FALSE(negative);
  EXPECT_EQ(negative.error(),
            "invalid args `input` for command `connect`: invalid value: integer `-1`, expected "
            "usize");
  EXPECT_TRUE(f.ports.connects().empty());
}

TEST(Disconnect, ReleasesTheSoundingNoteBeforeClosing) {
  AppFixture f;
  ASSERT_TRUE(connect(f));
  *f.state().pending_note.lock() = PendingNote{4, 3, 60};
  f.synth.clear_received();
  auto r = disconnect_command(*f.app, Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
  EXPECT_FALSE(f.connected());
  EXPECT_FALSE(f.state().pending_note.lock()->has_value());
  const auto received = f.synth.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].bytes, (SimBytes{0x82, 60, 0}));
  EXPECT_EQ(f.ports.open_inputs(), 0u);
  EXPECT_EQ(f.ports.open_outputs(), 0u);

  // Not connected: nothing happens, still null.
  auto again = disconnect_command(*f.app, Json::object());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, nullptr);
}

TEST(ListPorts, ListsReadableNamesOrTheMidiError) {
  AppFixture f;
  // The listing objects are kept once created, so the failure comes first.
  f.ports.set_init_error("no sequencer");
  auto failed = list_ports_command(*f.app, Json::object());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "could not initialise MIDI: no sequencer");
  f.ports.set_init_error(std::nullopt);

  f.ports.set_inputs({FakePort{"In A", true}, FakePort{std::nullopt, true}, FakePort{"In C", true}});
  f.ports.set_outputs({FakePort{"Out", true}});
  auto r = list_ports_command(*f.app, Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), "{\"inputs\":[\"In A\",\"In C\"],\"outputs\":[\"Out\"]}");

  f.ports.set_inputs({});
  f.ports.set_outputs({});
  auto none = list_ports_command(*f.app, Json::object());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), "{\"inputs\":[],\"outputs\":[]}");
}

TEST(ListPorts, ReusesItsListingObjects) {
  AppFixture f;
  for (int i = 0; i < 3; ++i) {
    f.ports.set_inputs({FakePort{"In " + std::to_string(i), true}});
    auto r = list_ports_command(*f.app, Json::object());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->at("inputs"), Json::array({"In " + std::to_string(i)}));
  }
  EXPECT_EQ(f.ports.inputs_created(), 1u);
  EXPECT_EQ(f.ports.outputs_created(), 1u);
}

// The system lists the ports the program opened itself among the others, before them.
TEST(ListPorts, TheProgramsOwnPortsStayOutAndConnectCountsAsTheListDoes) {
  AppFixture f;
  f.ports.show_own_ports("Velmar Librarian-01");
  f.ports.set_inputs({FakePort{"Other", false}, FakePort{"Prophet 12", true}});
  f.ports.set_outputs({FakePort{"Prophet 12", true}});
  const std::string expected =
      "{\"inputs\":[\"Other\",\"Prophet 12\"],\"outputs\":[\"Prophet 12\"]}";
  auto before = list_ports_command(*f.app, Json::object());
  ASSERT_TRUE(before);
  EXPECT_EQ(before->dump(), expected);

  ASSERT_TRUE(connect(f, {{"input", 1}, {"output", 0}}));
  auto listed = list_ports_command(*f.app, Json::object());
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->dump(), expected);

  // Connecting again with the indexes of that list reaches the instrument.
  const auto& inputs = listed->at("inputs");
  const auto at = std::find(inputs.begin(), inputs.end(), "Prophet 12") - inputs.begin();
  auto again = connect(f, {{"input", at}, {"output", 0}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "1.0.4.2");
}

}  // namespace
}  // namespace velmar::commands
