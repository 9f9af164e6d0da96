/*
 * Runs the connection commands against fake ports and a simulated instrument, and judges them by
 * their answers, by the ports opened and still open, and by the bytes the instrument received. The
 * first tests cover connecting, disconnecting and listing. The ConnectionCheck tests then put a
 * connection in doubt through a failed operation, or by setting needs_check directly, and follow
 * what the next command does about it. Many of them take the number of connects as a baseline and
 * clear the received bytes first, so that the later checks see just the step under test.
 */
#include "connection_commands.hpp"

#include <algorithm>

#include <gtest/gtest.h>

#include "command_fixtures.hpp"
#include "read_programs.hpp"

namespace velmar::commands {
namespace {

using testing::AppFixture;
using testing::call_device;
using testing::Connected;
using testing::loc;
using testing::make_program;
using velmar::testing::FakePort;
using velmar::testing::SimBytes;

// Two texts joined by identify: the fixed NO_PROPHET_ANSWERED sentence, then the MIDI layer's own
// timeout message.
const std::string NO_ANSWER =
    "The ports opened, but no Prophet 12 answered. timed out waiting for device inquiry reply "
    "(is MIDI SysEx Enable on and SysEx Cable set to this port?)";

// Goes through the real command, argument parsing included; by default it opens the first input
// and the first output.
Answer connect(AppFixture& f, Json args = {{"input", 0}, {"output", 0}}) {
  return call_device(f.app, connect_command, "connect", std::move(args));
}

// Both family ids must be accepted. The version bytes are written as decimal numbers joined by
// dots, however many there are: {2, 10, 0} gives "2.10.0", with 10 kept as one number.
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
    // The answer is a JSON string, so its dump carries the quotes.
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
  // Four connects in all but one input and one output still open, so the first pair was closed.
  EXPECT_EQ(f.ports.connects().size(), 4u);  // input and output, twice
  EXPECT_EQ(f.ports.open_inputs(), 1u);
  EXPECT_EQ(f.ports.open_outputs(), 1u);
  EXPECT_TRUE(f.connected());
}

// The first connect succeeds, so this also shows that a failed attempt costs the connection that
// worked before: connect_blocking drops it before it opens anything.
TEST(Connect, NoAnswerLeavesTheApplicationDisconnected) {
  AppFixture f;
  ASSERT_TRUE(connect(f));
  f.synth.set_faults(testing::silent());
  const auto start = std::chrono::steady_clock::now();
  auto r = connect(f);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), NO_ANSWER);
  // The lower bound shows that the error came from waiting for a reply and not from an immediate
  // refusal.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1900));
  EXPECT_FALSE(f.connected());
  EXPECT_EQ(f.ports.open_inputs(), 0u);
  EXPECT_EQ(f.ports.open_outputs(), 0u);
}

// An empty error text marks a case that must succeed; the loop then skips the checks for a
// failure.
TEST(Connect, PortFailuresAnswerTheMidiErrorAndOpenNothing) {
  struct Case {
    std::string what;
    std::function<void(AppFixture&)> setup;
    Json args;
    std::string error;
  };
  // Index 7 is beyond both input lists, so "7" is looked for in the names. "Prophet 12" does not
  // contain it and the first case fails; among the three names of the second case just "Prophet 12
  // port 7" does, and it is opened.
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
    // Whichever port was opened before the failure must have been closed again.
    EXPECT_EQ(f.ports.open_inputs(), 0u) << c.what;
    EXPECT_EQ(f.ports.open_outputs(), 0u) << c.what;
  }
}

// The command reads input before output, and both before it starts the blocking task. A missing
// key and a negative number are therefore refused while the list of connects is still empty.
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
  // Drops the inquiry that connect sent, so that what is received from here on comes from the
  // disconnect.
  f.synth.clear_received();
  auto r = disconnect_command(*f.app, Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, nullptr);
  EXPECT_FALSE(f.connected());
  EXPECT_FALSE(f.state().pending_note.lock()->has_value());
  const auto received = f.synth.received();
  ASSERT_EQ(received.size(), 1u);
  // A note-off for the pending note: channels count from 1 in PendingNote and from 0 on the wire,
  // so channel 3 gives the status byte 0x82, followed by note 60 and velocity 0.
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

  // The port without a readable name is left out of the answer, and "In C" moves up to second
  // place.
  f.ports.set_inputs({FakePort{"In A", true}, FakePort{std::nullopt, true}, FakePort{"In C", true}});
  f.ports.set_outputs({FakePort{"Out", true}});
  auto r = list_ports_command(*f.app, Json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->dump(), "{\"inputs\":[\"In A\",\"In C\"],\"outputs\":[\"Out\"]}");

  // With no ports at all, both keys are still there and hold empty arrays.
  f.ports.set_inputs({});
  f.ports.set_outputs({});
  auto none = list_ports_command(*f.app, Json::object());
  ASSERT_TRUE(none);
  EXPECT_EQ(none->dump(), "{\"inputs\":[],\"outputs\":[]}");
}

// The port name changes in each round, so an answer kept from an earlier listing would fail. The
// counters then show that three listings needed one input object and one output object.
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
  // Has the fake system show the program's own open ports under this name, which must not turn up
  // in the lists below.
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
  // The same text as before the connect, although the program now has ports of its own open.
  EXPECT_EQ(listed->dump(), expected);

  // Connecting again with the indexes of that list reaches the instrument.
  const auto& inputs = listed->at("inputs");
  // Gives 1 here. If connect counted the program's own ports, which come first, the same number
  // would reach another port.
  const auto at = std::find(inputs.begin(), inputs.end(), "Prophet 12") - inputs.begin();
  auto again = connect(f, {{"input", at}, {"output", 0}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, "1.0.4.2");
}


// ---- checking a connection that an operation left in doubt ----

const SimBytes DEVICE_INQUIRY{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};

// Reads through the real device command, which is where a marked connection gets rechecked before
// use.
Answer read(AppFixture& f, std::string selection) {
  return call_device(f.app, read_programs_command, "read_programs",
                     Json{{"selection", std::move(selection)}});
}

Answer check(AppFixture& f) {
  return call_device(f.app, check_connection_command, "check_connection", Json::object());
}

// Also false when nothing is connected, so a false result alone does not prove that a connection
// is there.
bool marked(AppFixture& f) {
  auto connection = f.state().connection.lock();
  return connection->has_value() && (*connection)->needs_check;
}

// Banks and slots count from 0 here and from 1 in text: {1, 0} is U2:01, and slot 9 is U2:10.
std::vector<core::Location> slots_of_u2(int n) {
  std::vector<core::Location> out;
  for (int i = 0; i < n; ++i) out.push_back({1, static_cast<std::uint8_t>(i)});
  return out;
}

// The instrument is replugged (its ports vanish and come back under the same names) after the
// tenth of twenty programs was sent: the rest go nowhere and the read-back waits in vain. The
// Undo that follows opens the ports of the same names again, asks who is there, and then writes
// every slot back.
TEST(ConnectionCheck, AReplugDuringAWriteIsNoticedAndTheUndoRestoresEverySlot) {
  Connected f;
  const auto slots = slots_of_u2(20);
  std::vector<core::Program> before;
  Json writes = Json::array();
  // Old and new contents get separate number ranges, 500 and up against 700 and up, so each slot
  // shows which write reached it: slot 9 holds 709 after a successful write and 509 before it.
  for (std::size_t i = 0; i < slots.size(); ++i) {
    before.push_back(make_program(500 + static_cast<std::uint32_t>(i), "Before"));
    f.synth.set_program(slots[i], before.back());
    const auto entry = f.add(EntryOrigin::File, std::nullopt,
                             make_program(700 + static_cast<std::uint32_t>(i), "New"));
    writes.push_back(Json{{"id", entry.id}, {"target", core::fmt_location(slots[i])}});
  }
  // The label is checked as well as the count, so progress reported under another label cannot
  // trigger the replug when it reaches 10.
  f.app->on_emit = testing::on_progress([&](const Json& p) {
    if (p["label"].get<std::string>().starts_with("Writing ") && p["done"] == 10) {
      f.ports.replug();
    }
  });
  auto failed = call_device(f.app, write_programs_command, "write_programs", {{"writes", writes}});
  // Removed before the restore, whose own progress must not set off a second replug.
  f.app->on_emit = nullptr;
  ASSERT_FALSE(failed);
  // The error holds two things: the reason before this phrase, and after it the path of the
  // restore point, which the Undo below needs.
  const std::string saved_in = ". The previous contents are saved in ";
  const auto at = failed.error().find(saved_in);
  ASSERT_NE(at, std::string::npos) << failed.error();
  // The first slot is the one reported, although its write arrived before the replug: the
  // read-back starts there and no reply comes through the old ports.
  EXPECT_EQ(failed.error().substr(0, at),
            "timed out waiting for program U2:01 (is MIDI SysEx Enable on and SysEx Cable set to "
            "this port?)");
  const std::string restore_point = failed.error().substr(at + saved_in.size());
  EXPECT_EQ(f.synth.program(slots[9]), make_program(709, "New"));
  EXPECT_EQ(f.synth.program(slots[10]), before[10]) << "sent after the replug: lost";
  EXPECT_TRUE(marked(f));
  // Taken after the failure, so the two connects expected below belong to the restore alone.
  const auto connects = f.ports.connects().size();

  f.synth.clear_received();
  auto undone = call_device(f.app, restore_command, "restore", {{"path", restore_point}});
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(undone->at("written").size(), 20u);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    EXPECT_EQ(f.synth.program(slots[i]), before[i]) << core::fmt_location(slots[i]);
  }
  EXPECT_EQ(f.ports.connects().size(), connects + 2) << "the input and the output, once";
  ASSERT_FALSE(f.synth.received().empty());
  EXPECT_EQ(f.synth.received().front().bytes, DEVICE_INQUIRY) << "asked who is there first";
  EXPECT_FALSE(marked(f));
  EXPECT_EQ(f.ports.open_inputs(), 1u);
  EXPECT_EQ(f.ports.open_outputs(), 1u);
}

// Covers both kinds of error that midi_failure marks. In each case the command that fails reports
// its own error, and the reopening is left to the command after it.
TEST(ConnectionCheck, SilenceOrAFailedSendHasTheNextCommandOpenThePortsAgainFirst) {
  struct Case {
    std::string what;
    velmar::testing::SimulatorFaults faults;
    std::string error;
  };
  velmar::testing::SimulatorFaults failing_send;
  failing_send.fail_send = 1;
  const std::vector<Case> cases{
      {"no answer", testing::silent(),
       "timed out waiting for program U1:01 (is MIDI SysEx Enable on and SysEx Cable set to this "
       "port?)"},
      {"a failed send", failing_send, "could not send MIDI: simulated send failure"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Connected f;
    f.synth.set_faults(c.faults);
    auto failed = read(f, "U1:01");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), c.error);
    EXPECT_TRUE(marked(f));
    // The instrument works again from here on, so what makes the next read reopen the ports is the
    // mark and not a new failure.
    f.synth.set_faults({});

    const auto connects = f.ports.connects().size();
    f.synth.clear_received();
    auto again = read(f, "U1:02");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(f.ports.connects().size(), connects + 2);
    // The inquiry shows up as "other". The read that found the mark then carries on with its own
    // request, so the caller does not have to repeat it.
    ASSERT_EQ(f.traffic(), (std::vector<std::string>{"other", "request U1:02"}));
    EXPECT_EQ(f.synth.received().front().bytes, DEVICE_INQUIRY);

    // Trusted again: the next command goes straight to work.
    f.synth.clear_received();
    ASSERT_TRUE(read(f, "U1:03"));
    // The count has not moved since the reopening, and no inquiry comes before the request: the
    // new connection starts out unmarked.
    EXPECT_EQ(f.ports.connects().size(), connects + 2);
    EXPECT_EQ(f.traffic(), (std::vector<std::string>{"request U1:03"}));
  }
}

// Being refused or getting wrong data is not silence. A bad selection, an unknown entry id and a
// failed verification all end in errors, yet none of them may mark the connection.
TEST(ConnectionCheck, AConnectionThatAnswersIsNeverOpenedAgain) {
  Connected f;
  const auto entry = f.add(EntryOrigin::File, std::nullopt, make_program(3, "Entry"));
  velmar::testing::SimulatorFaults corrupt;
  // The instrument still answers, but the program read back differs from the one written.
  corrupt.write_fault = velmar::testing::WriteFault::Corrupt;
  struct Step {
    std::string what;
    std::function<void()> run;
  };
  // The steps share one fixture and run in this order, so each must leave the connection usable
  // for the next.
  const std::vector<Step> steps{
      {"a read", [&] { ASSERT_TRUE(read(f, "U1:01")); }},
      {"a refused selection", [&] { ASSERT_FALSE(read(f, "U9:01")); }},
      {"a refused write",
       [&] {
         ASSERT_FALSE(call_device(f.app, write_programs_command, "write_programs",
                                  {{"writes", Json::array({Json{{"id", 999}, {"target", "U1:01"}}})}}));
       }},
      {"a write whose read-back differs",
       [&] {
         f.synth.set_faults(corrupt);
         auto r = call_device(f.app, write_programs_command, "write_programs",
                              {{"writes", Json::array({Json{{"id", entry.id}, {"target", "U1:04"}}})}});
         // Cleared before the assertions: a failing ASSERT leaves the lambda at once and would
         // otherwise keep the fault on for the later steps.
         f.synth.set_faults({});
         ASSERT_FALSE(r);
         ASSERT_TRUE(r.error().starts_with("Verification failed for U1:04")) << r.error();
       }},
      {"a check", [&] { ASSERT_EQ(check(f), Answer(Json(true))); }},
  };
  const auto connects = f.ports.connects().size();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.run();
    EXPECT_FALSE(marked(f));
    f.synth.clear_received();
    ASSERT_TRUE(read(f, "U1:05"));
    // A single request with no inquiry before it shows that the step left nothing to recheck.
    EXPECT_EQ(f.traffic(), (std::vector<std::string>{"request U1:05"}));
    EXPECT_EQ(f.ports.connects().size(), connects);
  }
}

TEST(ConnectionCheck, WhenTheCheckFailsNothingStaysConnected) {
  struct Case {
    std::string what;
    std::function<void(AppFixture&)> meanwhile;
    std::string error;
  };
  // The instrument is silent in both cases. In the first the ports open again and the inquiry goes
  // unanswered; in the second the search for the input name fails, so no inquiry is reached.
  const std::vector<Case> cases{
      {"the instrument stays silent", [](AppFixture&) {}, NO_ANSWER},
      {"its ports are gone",
       [](AppFixture& f) {
         f.ports.replug();
         f.ports.set_inputs({FakePort{"Other", false}});
       },
       "no MIDI input port matches \"Prophet 12\"; available: [\"Other\"]"},
  };
  // Each failure is met in two ways: a read passes on the error text, while the check command just
  // answers false.
  for (const bool by_command : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what + (by_command ? ", then a read" : ", then the port watch's check"));
      Connected f;
      f.synth.set_faults(testing::silent());
      // This read times out and leaves the mark that the next command acts on.
      ASSERT_FALSE(read(f, "U1:01"));
      c.meanwhile(f);
      if (by_command) {
        auto r = read(f, "U1:01");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
      } else {
        EXPECT_EQ(check(f), Answer(Json(false)));
      }
      EXPECT_FALSE(f.connected());
      EXPECT_EQ(f.ports.open_inputs(), 0u);
      EXPECT_EQ(f.ports.open_outputs(), 0u);
      // Nothing is stored any more, so this check answers false without trying to open ports.
      EXPECT_EQ(check(f), Answer(Json(false)));
      auto after = read(f, "U1:01");
      ASSERT_FALSE(after);
      // The reason for the loss is given once, by the command that found it; later commands report
      // just that nothing is connected.
      EXPECT_EQ(after.error(), "Not connected to a Prophet 12");
    }
  }
}

TEST(ConnectionCheck, TheOpenedPortsAreFoundAgainByTheirExactNames) {
  AppFixture f;
  f.ports.set_inputs({FakePort{"Other", false}, FakePort{"Prophet 12 in", true}});
  f.ports.set_outputs({FakePort{"Prophet 12 out", true}});
  ASSERT_TRUE(connect(f, {{"input", 1}, {"output", 0}}));
  // Set by hand, because this test needs the reopening without a failed operation before it.
  f.state().connection.lock()->value().needs_check = true;
  // Another port whose name holds the first one's comes first now: only the exact name counts.
  f.ports.set_inputs({FakePort{"Prophet 12 in 2", false}, FakePort{"Other", false},
                      FakePort{"Prophet 12 in", true}});
  EXPECT_EQ(check(f), Answer(Json(true)));
  const auto connects = f.ports.connects();
  // Entries 0 and 1 come from connect, so entry 2 is the first port opened by the recheck.
  ASSERT_EQ(connects.size(), 4u);
  // The input was at index 1 when first opened and is now at 2. Reusing the old index would open
  // "Other", and taking the first name that contains the text would open "Prophet 12 in 2" at 0.
  EXPECT_EQ(connects[2].port, 2u);
  EXPECT_TRUE(connects[2].input);
}

}  // namespace
}  // namespace velmar::commands
