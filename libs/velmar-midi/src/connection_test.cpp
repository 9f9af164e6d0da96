/*
 * Tests SysEx assembly, port choice, the recognition of the program's own ports and the opening of
 * a port pair. The first three call the functions directly, mostly from tables of cases. The
 * opening tests run on a fake port library tied to a simulated instrument; it records connects and
 * closes, so the tests can check port numbers and order as well as results. Where it matters, a
 * device inquiry proves that the opened pair really reaches the instrument.
 */
#include "velmar/midi/connection.hpp"

#include <gtest/gtest.h>

#include "fake_port_library.hpp"
#include "simulated_prophet.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::midi {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Plays each element of `calls` as one input callback on the same assembler, then drains the
// channel. Sending and receiving happen on one thread, so every message is already waiting when
// the loop starts.
std::vector<Bytes> assemble(const std::vector<Bytes>& calls) {
  ReplyChannel channel = make_reply_channel();
  SysexAssembler assembler;
  assembler.sender = std::move(channel.sender);
  for (const Bytes& call : calls) assemble_sysex(assembler, call);
  std::vector<Bytes> out;
  while (auto m = channel.receiver.try_receive()) out.push_back(std::move(*m));
  return out;
}

// A long message from the real encoder, used to test a dump that arrives in pieces.
Bytes program_dump() {
  return core::encode_message(core::ProgramDump{
      0, 4, testing::SimulatedProphet::default_program({0, 4})});
}

// The bytes in [from, to); `to` must not exceed the size.
Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
               b.begin() + static_cast<std::ptrdiff_t>(to));
}

// `calls` holds the data of successive callbacks, `expected` the whole messages in the order they
// must come out.
struct AssembleCase {
  const char* what;
  std::vector<Bytes> calls;
  std::vector<Bytes> expected;
};

TEST(AssembleSysexTest, TurnsTheInputStreamIntoWholeMessages) {
  const Bytes dump = program_dump();
  // Pins the length the cut below relies on: 1024 bytes in the head leave 154 for the tail.
  ASSERT_EQ(dump.size(), 1178u);
  const Bytes head = slice(dump, 0, 1024);
  const Bytes tail = slice(dump, 1024, dump.size());
  // In the note on case 0x90 closes the message, so the tail's data bytes and its F7 are skipped
  // and only the short message after them comes out. The last case does the same with F2 and
  // expects nothing at all.
  const std::vector<AssembleCase> cases = {
      {"a dump in two calls", {head, tail}, {dump}},
      {"timing clock between the pieces", {head, {0xF8}, tail}, {dump}},
      {"active sensing between the pieces", {head, {0xFE}, tail}, {dump}},
      {"real-time byte inside one call", {{0xF0, 0x01, 0xF8, 0x2A, 0xFE, 0xF7}},
       {{0xF0, 0x01, 0x2A, 0xF7}}},
      {"a note on between the pieces abandons the dump",
       {head, {0x90, 0x3C, 0x64}, tail, {0xF0, 0x01, 0x2A, 0x06, 0xF7}},
       {{0xF0, 0x01, 0x2A, 0x06, 0xF7}}},
      {"a new F0 discards the unfinished message",
       {{0xF0, 0x01, 0x2A, 0xF0, 0x01, 0x2A, 0x06, 0xF7}},
       {{0xF0, 0x01, 0x2A, 0x06, 0xF7}}},
      {"F7 with nothing open and bytes before the first F0",
       {{0xF7, 0x01, 0x02, 0xF7, 0xF0, 0x7E, 0xF7}},
       {{0xF0, 0x7E, 0xF7}}},
      {"two messages in one call",
       {{0xF0, 0x01, 0xF7, 0xF0, 0x02, 0xF7}},
       {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}},
      {"one call ends a message and starts the next",
       {{0xF0, 0x01}, {0x02, 0xF7, 0xF0, 0x03}, {0xF7}},
       {{0xF0, 0x01, 0x02, 0xF7}, {0xF0, 0x03, 0xF7}}},
      {"system common bytes abandon too", {{0xF0, 0x01, 0xF2, 0x02, 0xF7}}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(assemble(c.calls), c.expected) << c.what;
  }
}

// The inner block takes the receiver over and destroys it, so the send has nobody to reach.
TEST(AssembleSysexTest, AGoneReceiverDropsMessagesQuietly) {
  ReplyChannel channel = make_reply_channel();
  SysexAssembler assembler;
  assembler.sender = std::move(channel.sender);
  { ReplyReceiver gone = std::move(channel.receiver); }
  const Bytes message{0xF0, 0x01, 0xF7};
  assemble_sysex(assembler, message);
  // The flag is cleared before the hand-over, so a dropped message still leaves the assembler
  // ready for the next F0.
  EXPECT_FALSE(assembler.inside);
}

// One call of choose_port with either the index it must return or the error it must give; the two
// constructors keep these apart.
struct ChooseCase {
  std::vector<std::string> names;
  std::string pattern;
  std::optional<std::size_t> index;  // nullopt: an error
  MidiErrorKind kind;
  std::vector<std::string> error_names;

  // A success has no error kind; the value set here is only a filler, as the loop reads `kind` in
  // the error branch alone.
  ChooseCase(std::vector<std::string> n, std::string p, std::size_t i)
      : names(std::move(n)), pattern(std::move(p)), index(i), kind(MidiErrorKind::InitFailed) {}
  // Taking nullopt as the third argument lets the table show at a glance which rows fail.
  ChooseCase(std::vector<std::string> n, std::string p, std::nullopt_t, MidiErrorKind k,
             std::vector<std::string> e)
      : names(std::move(n)), pattern(std::move(p)), kind(k), error_names(std::move(e)) {}
};

TEST(ChoosePortTest, IndexOrNameFragment) {
  const std::vector<std::string> abc{"Alpha", "Beta", "Gamma"};
  const std::vector<std::string> with3{"Alpha", "Beta 3", "Gamma"};
  const std::vector<std::string> two3{"A 3", "B 3", "C"};
  // "++1" keeps a plus after the first is removed, " 1" starts with a space and
  // 18446744073709551617 exceeds 64 bits, so none of them is an index and each is searched as
  // text. The Ärger and ΣΟΦΙΑ rows need lower-casing beyond ASCII.
  const std::vector<ChooseCase> cases = {
      {abc, "1", 1},
      {with3, "3", 1},
      {abc, "3", std::nullopt, MidiErrorKind::NoMatchingPort, abc},
      {two3, "3", std::nullopt, MidiErrorKind::AmbiguousPort, {"A 3", "B 3"}},
      {abc, "+2", 2},
      {{"Port -1", "Other"}, "-1", 0},
      {abc, "++1", std::nullopt, MidiErrorKind::NoMatchingPort, abc},
      {{"x 1"}, " 1", 0},
      {{"x 18446744073709551617"}, "18446744073709551617", 0},
      {{"Only"}, "", 0},
      {abc, "", std::nullopt, MidiErrorKind::AmbiguousPort, abc},
      {{"USB MIDI", "Prophet 12 MIDI"}, "PROPHET", 1},
      {{"Mixed", "pRoPhEt 12"}, "Prophet 12", 1},
      {{"Ärger Port", "Other"}, "ÄRGER", 0},
      {{"ΣΟΦΙΑ"}, "σοφια", 0},
      {{}, "0", std::nullopt, MidiErrorKind::NoMatchingPort, {}},
  };
  for (const auto& c : cases) {
    auto got = choose_port("input", c.names, c.pattern);
    // The ASSERT lines guard the accesses after them: reading the value of a failed result, or the
    // error of a good one, is not allowed.
    if (c.index) {
      ASSERT_TRUE(got.has_value()) << c.pattern << ": " << fmt_midi_error(got.error());
      EXPECT_EQ(*got, *c.index) << c.pattern;
    } else {
      ASSERT_FALSE(got.has_value()) << c.pattern;
      EXPECT_EQ(got.error().kind, c.kind) << c.pattern;
      EXPECT_EQ(got.error().names, c.error_names) << c.pattern;
      // The error must carry the pattern as typed, not the lowered copy used for the search.
      EXPECT_EQ(got.error().pattern, c.pattern);
      EXPECT_EQ(got.error().port_kind, "input");
    }
  }
}

// The patterns are already in lower case, as the function requires. The last check shows that an
// index past the end fails even for the empty pattern, which would match any name.
TEST(ChoosePortTest, PortNameMatchesLowerCasesTheName) {
  const std::vector<std::string> names{"Prophet 12", "ÉCLAIR"};
  EXPECT_TRUE(port_name_matches(names, "prophet", 0));
  EXPECT_TRUE(port_name_matches(names, "éclair", 1));
  EXPECT_FALSE(port_name_matches(names, "prophet", 1));
  EXPECT_FALSE(port_name_matches(names, "", 2));
}

TEST(OwnPortNameTest, OnlyTheNamesOfTheProgramsOwnPorts) {
  struct Case {
    const char* name;
    bool own;
  };
  // The true rows cover a plain name, a JACK suffix and an ALSA address. Most false rows break one
  // part of the form: "velmar-in 2" lacks the colon of an address, "128:" lacks the digits after
  // it, and "128:0 more" has text left over.
  const std::vector<Case> cases = {
      {"Velmar Librarian:velmar-in", true},
      {"Velmar Librarian:velmar-out", true},
      {"Velmar Librarian-01:velmar-out", true},
      {"Velmar Librarian-12:velmar-in", true},
      {"Velmar Librarian:velmar-in 128:0", true},
      {"Velmar Librarian:velmar-out 129:12", true},
      {"velmar-in", false},
      {"Velmar Librarian", false},
      {"velmar librarian:velmar-in", false},
      {"My Velmar Librarian:velmar-in", false},
      {"Velmar Librarian Synth:velmar-in", false},
      {"Velmar Librarian-:velmar-in", false},
      {"Velmar Librarian-x1:velmar-in", false},
      {"Velmar Librarian:velmar-inside", false},
      {"Velmar Librarian:velmar-in 2", false},
      {"Velmar Librarian:velmar-in 128:", false},
      {"Velmar Librarian:velmar-in 128:0 more", false},
      {"Velmar Librarian:Prophet 12", false},
      {"Prophet 12:velmar-in", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_port_name(c.name), c.own) << c.name;
}

// The instrument is declared first because the library is built from it; members are destroyed in
// reverse order, so it also outlives the library. Each test gets a new pair of both.
class OpenConnectionTest : public ::testing::Test {
 protected:
  testing::SimulatedProphet instrument;
  testing::FakePortLibrary library{instrument};
};

// The instrument sits at input 1 but output 0, so mixing up the two lists would show in the port
// numbers. The patterns differ in case from the names and from each other.
TEST_F(OpenConnectionTest, OpensThePairUnderItsConnectionNames) {
  library.set_inputs({{"USB MIDI", false}, {"Prophet 12", true}});
  library.set_outputs({{"Prophet 12", true}, {"USB MIDI", false}});
  auto connection = open_connection(library, "prophet", "PROPHET");
  ASSERT_TRUE(connection.has_value()) << fmt_midi_error(connection.error());
  EXPECT_EQ(connection->reply_timeout, REPLY_TIMEOUT);
  const auto connects = library.connects();
  ASSERT_EQ(connects.size(), 2u);
  EXPECT_TRUE(connects[0].input);
  // The connects are recorded in the order they were made, so entry 0 is the input.
  EXPECT_EQ(connects[0].port, 1u);
  EXPECT_EQ(connects[0].connection_name, "velmar-in");
  EXPECT_FALSE(connects[1].input);
  EXPECT_EQ(connects[1].port, 0u);
  EXPECT_EQ(connects[1].connection_name, "velmar-out");
  EXPECT_EQ(library.open_inputs(), 1u);
  EXPECT_EQ(library.open_outputs(), 1u);
}

// Leaving the inner block destroys the connection, and that alone must close both ports.
TEST_F(OpenConnectionTest, DroppingTheConnectionClosesBothPorts) {
  {
    auto connection = open_connection(library, "0", "0");
    ASSERT_TRUE(connection.has_value());
  }
  EXPECT_EQ(library.open_inputs(), 0u);
  EXPECT_EQ(library.open_outputs(), 0u);
}

// Turns the record of closes into short texts such as "in 0", so that order, direction and port
// are compared at once.
std::vector<std::string> closed(const testing::FakePortLibrary& library) {
  std::vector<std::string> out;
  for (const auto& c : library.closes()) {
    out.push_back((c.input ? "in " : "out ") + std::to_string(c.port));
  }
  return out;
}

// Two pairs with different port numbers let every close be traced to its connection.
TEST_F(OpenConnectionTest, TheInputClosesBeforeTheOutput) {
  library.set_inputs({{"In 0", true}, {"In 1", true}});
  library.set_outputs({{"Out 0", true}, {"Out 1", true}});
  {
    auto first = open_connection(library, "0", "0");
    ASSERT_TRUE(first.has_value());
    auto second = open_connection(library, "1", "1");
    ASSERT_TRUE(second.has_value());
    // A new connection replacing the stored one closes the old pair the same way.
    *first = std::move(*second);
    // Only the replaced pair is closed; the second pair now belongs to `first` and stays open.
    EXPECT_EQ(closed(library), (std::vector<std::string>{"in 0", "out 0"}));
    EXPECT_EQ(library.open_inputs(), 1u);
  }
  // The emptied `second` is destroyed first and adds nothing, so the pair with number 1 appears
  // once, again with the input ahead.
  EXPECT_EQ(closed(library), (std::vector<std::string>{"in 0", "out 0", "in 1", "out 1"}));
}

// The port without a name is left out of the count: index 1 is "Prophet 12", which the library
// knows as port 2.
TEST_F(OpenConnectionTest, AnUnreadableNameTakesNoPosition) {
  library.set_inputs({{"First", false}, {std::nullopt, false}, {"Prophet 12", true}});
  auto connection = open_connection(library, "1", "0");
  ASSERT_TRUE(connection.has_value()) << fmt_midi_error(connection.error());
  EXPECT_EQ(library.connects().at(0).port, 2u);
}

TEST_F(OpenConnectionTest, PatternErrorsComeBeforeAnyPortIsOpened) {
  library.set_inputs({{"A", true}, {"B", true}});
  library.set_outputs({{"C", true}});
  struct Case {
    std::string in, out, text;
  };
  // The output pattern "y" is wrong in every row, yet the first two rows report the input, since
  // it is chosen first. Only a good input pattern lets the output error through.
  const std::vector<Case> cases = {
      {"x", "y", "no MIDI input port matches \"x\"; available: [\"A\", \"B\"]"},
      {"", "y", "MIDI input pattern \"\" matches several ports: [\"A\", \"B\"]"},
      {"A", "y", "no MIDI output port matches \"y\"; available: [\"C\"]"},
  };
  for (const auto& c : cases) {
    auto connection = open_connection(library, c.in, c.out);
    ASSERT_FALSE(connection.has_value());
    EXPECT_EQ(fmt_midi_error(connection.error()), c.text);
  }
  // Checked after all rows, so not one of them may have opened a port.
  EXPECT_TRUE(library.connects().empty());
}

// The input opens before the output fails, so the code has to close it again: one connect is
// recorded, but no port is open at the end.
TEST_F(OpenConnectionTest, AFailedOutputLeavesNoPortOpen) {
  library.set_output_connect_error("device busy");
  auto connection = open_connection(library, "0", "0");
  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(fmt_midi_error(connection.error()), "could not connect to device busy");
  EXPECT_EQ(library.connects().size(), 1u);  // the input had been opened
  EXPECT_EQ(library.open_inputs(), 0u);
  EXPECT_EQ(library.open_outputs(), 0u);
}

// With the input refused, the output must not be tried. The library's text is expected unchanged
// in the error, without the wording that fmt_midi_error adds.
TEST_F(OpenConnectionTest, AFailedInputOpensNothing) {
  library.set_input_connect_error("no such device");
  auto connection = open_connection(library, "0", "0");
  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(connection.error().kind, MidiErrorKind::ConnectFailed);
  EXPECT_EQ(connection.error().text, "no such device");
  EXPECT_EQ(library.open_inputs(), 0u);
  EXPECT_EQ(library.open_outputs(), 0u);
}

// Both ways into the library, opening and listing, must report the failure as the same kind.
TEST_F(OpenConnectionTest, InitialisationFailure) {
  library.set_init_error("no MIDI service");
  auto connection = open_connection(library, "0", "0");
  ASSERT_FALSE(connection.has_value());
  EXPECT_EQ(fmt_midi_error(connection.error()), "could not initialise MIDI: no MIDI service");
  auto names = port_names(library);
  ASSERT_FALSE(names.has_value());
  EXPECT_EQ(names.error().kind, MidiErrorKind::InitFailed);
}

// Unlike the opening test above, this one looks at the lists themselves: the unreadable entries
// vanish and the remaining names keep their order.
TEST_F(OpenConnectionTest, PortNamesSkipUnreadableNames) {
  library.set_inputs({{"In A", true}, {std::nullopt, true}, {"In B", true}});
  library.set_outputs({{std::nullopt, true}, {"Out", true}});
  auto names = port_names(library);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (PortList{{"In A", "In B"}, {"Out"}}));
}

TEST_F(OpenConnectionTest, TheInputJustOpenedDoesNotMoveTheChosenOutput) {
  // Listed first among the outputs once it is open, as JACK may list it.
  library.show_own_ports("Velmar Librarian-03");
  auto connection = open_connection(library, "0", "0");
  ASSERT_TRUE(connection.has_value()) << fmt_midi_error(connection.error());
  const auto connects = library.connects();
  ASSERT_EQ(connects.size(), 2u);
  // The output was chosen as port 0, but the newly opened input takes that place and moves it to
  // 1. Using the old number would connect the program to itself.
  EXPECT_EQ(connects[1].port, 1u);
  EXPECT_TRUE(device_inquiry(*connection).has_value());
}

TEST_F(OpenConnectionTest, TheProgramsOwnPortsAreNeitherListedNorCounted) {
  // Own ports are mixed in on both sides, in the JACK and the ALSA form, so they shift the numbers
  // of the real ones.
  library.set_inputs({{"Velmar Librarian-01:velmar-out", false},
                      {"USB MIDI", false},
                      {"Velmar Librarian:velmar-out 130:0", false},
                      {"Prophet 12", true}});
  library.set_outputs({{"Velmar Librarian:velmar-in", false}, {"Prophet 12", true}});
  auto names = port_names(library);
  ASSERT_TRUE(names.has_value());
  EXPECT_EQ(*names, (PortList{{"USB MIDI", "Prophet 12"}, {"Prophet 12"}}));

  {
    auto connection = open_connection(library, "1", "0");
    ASSERT_TRUE(connection.has_value()) << fmt_midi_error(connection.error());
    const auto connects = library.connects();
    ASSERT_EQ(connects.size(), 2u);
    // The filtered inputs are USB MIDI and Prophet 12, so index 1 leads to library port 3; output
    // index 0 leads to port 1 in the same way.
    EXPECT_EQ(connects[0].port, 3u);
    EXPECT_EQ(connects[1].port, 1u);
  }

  // "velmar" occurs only in the names of own ports, so it must match nothing, and the error must
  // not list them either.
  auto by_name = open_connection(library, "velmar", "0");
  ASSERT_FALSE(by_name.has_value());
  EXPECT_EQ(fmt_midi_error(by_name.error()),
            "no MIDI input port matches \"velmar\"; available: [\"USB MIDI\", \"Prophet 12\"]");
}

TEST_F(OpenConnectionTest, OpeningByNameTakesOnlyTheExactNamesAndKeepsThem) {
  // The first name contains the second, so a search by fragment would find two ports where the
  // exact name finds one.
  library.set_inputs({{"Prophet 12 in 2", false}, {"Prophet 12 in", true}});
  library.set_outputs({{"Prophet 12 out", true}});
  struct Case {
    std::string input;
    std::string output;
    std::string error;  // empty: it opens the input at index 1
  };
  // The second row differs from the real input name only in case, and the third gives just a part
  // of the output name; open_connection would accept that part.
  const std::vector<Case> cases{
      {"Prophet 12 in", "Prophet 12 out", ""},
      {"prophet 12 in", "Prophet 12 out",
       "no MIDI input port matches \"prophet 12 in\"; available: [\"Prophet 12 in 2\", "
       "\"Prophet 12 in\"]"},
      {"Prophet 12 in", "Prophet 12", "no MIDI output port matches \"Prophet 12\"; available: "
                                      "[\"Prophet 12 out\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + " / " + c.output);
    // The library is shared by all rows and its record keeps growing, so each row compares with
    // the count from before its own call.
    const auto opened_before = library.connects().size();
    auto connection = open_connection_by_name(library, c.input, c.output);
    if (!c.error.empty()) {
      ASSERT_FALSE(connection.has_value());
      EXPECT_EQ(fmt_midi_error(connection.error()), c.error);
      EXPECT_EQ(library.connects().size(), opened_before) << "nothing opened";
      continue;
    }
    ASSERT_TRUE(connection.has_value()) << fmt_midi_error(connection.error());
    // The entry at the old count is the first connect of this row, which is the input.
    EXPECT_EQ(library.connects().at(opened_before).port, 1u);
    EXPECT_EQ(connection->input_name, "Prophet 12 in");
    EXPECT_EQ(connection->output_name, "Prophet 12 out");
    EXPECT_TRUE(device_inquiry(*connection).has_value());
  }
  // A pattern keeps the names it chose, not itself.
  auto by_pattern = open_connection(library, "1", "OUT");
  ASSERT_TRUE(by_pattern.has_value());
  EXPECT_EQ(by_pattern->input_name, "Prophet 12 in");
  EXPECT_EQ(by_pattern->output_name, "Prophet 12 out");
  // A connection that has just been opened starts with the flag off.
  EXPECT_FALSE(by_pattern->needs_check);
}

}  // namespace
}  // namespace velmar::midi
