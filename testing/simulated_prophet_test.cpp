/*
 * Drives the instrument through receive and the panel commands and checks what comes out of the
 * outlet and what is left in its state. The fixture records outlet calls directly, with no MIDI
 * port and no waiting, so the tests are single-threaded and delays are compared as values. The
 * first tests cover plain requests, writes and each fault set through SimulatorFaults. The later
 * ones give the same instrument text lines through run_panel_command and check both the answer and
 * its effect on MIDI traffic. Unless a test sets otherwise, slots hold default_program, which
 * serves as the expected value.
 */
#include "simulated_prophet.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "panel_commands.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::testing {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Each test gets a new instrument with default contents and no faults. The outlet is called inside
// receive, so `sent` is complete as soon as send returns.
class SimulatedProphetTest : public ::testing::Test {
 protected:
  // `sent` and `delays` grow together, so equal indexes describe the same run. The delay is only
  // noted, not slept.
  void SetUp() override {
    sim.set_outlet([this](SimBytes run, SimClock::duration delay) {
      sent.push_back(std::move(run));
      delays.push_back(delay);
    });
  }
  // For messages that must be accepted. Tests that expect a send failure call receive directly,
  // because a refused send fails the assertion here.
  void send(const core::SysexMessage& m) { ASSERT_TRUE(sim.receive(core::encode_message(m))); }

  SimulatedProphet sim;
  std::vector<Bytes> sent;
  std::vector<SimClock::duration> delays;
};

// Locations count from zero and names from one: {5, 16} is shown as F2:17.
TEST_F(SimulatedProphetTest, AnswersEachRequest) {
  send(core::ProgramRequest{5, 16});
  send(core::EditBufferRequest{});
  send(core::GlobalParametersRequest{});
  send(core::DeviceInquiry{});
  // Asserted rather than expected, because the lines below index `sent` and would read past its
  // end.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(core::parse_message(sent[0]),
            core::SysexMessage(core::ProgramDump{5, 16, sim.program({5, 16})}));
  EXPECT_EQ(core::parse_message(sent[1]),
            core::SysexMessage(core::EditBufferDump{sim.edit_buffer()}));
  EXPECT_EQ(core::parse_message(sent[2]),
            core::SysexMessage(core::GlobalParametersDump{sim.global_parameters()}));
  // Compared byte by byte rather than parsed, since the family is patched in after encoding: 0x2A
  // is the keyboard's, and 1, 0, 4, 2 is the default version.
  EXPECT_EQ(sent[3], (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2A, 0x01, 0x00, 0x00, 1, 0, 4, 2,
                            0xF7}));
  EXPECT_EQ(core::program_name(sim.program({5, 16})), "Sim F2:17");
  EXPECT_NE(sim.program({0, 0}), sim.program({0, 1}));
}

TEST_F(SimulatedProphetTest, IdentifiesAsModule) {
  sim.set_family(core::MODULE_FAMILY_ID);
  send(core::DeviceInquiry{});
  ASSERT_EQ(sent.size(), 1u);
  // Index 6 is where the family stands, after F0 7E 7F 06 02 01.
  EXPECT_EQ(sent[0].at(6), 0x2B);
}

// Two comparisons tell the three outcomes apart: None leaves what was sent, Ignore what was there
// before, and Corrupt neither of them.
TEST_F(SimulatedProphetTest, StoresWritesUnlessTheFaultSaysOtherwise) {
  // Taken from another slot, so it is sure to differ from what the target slot held.
  const core::Program p = SimulatedProphet::default_program({7, 7});
  struct Case {
    WriteFault fault;
    bool stored_as_sent;
    bool changed;
  };
  for (const Case& c : {Case{WriteFault::None, true, true}, Case{WriteFault::Ignore, false, false},
                        Case{WriteFault::Corrupt, false, true}}) {
    const core::Location slot{1, 10};
    const core::Program before = SimulatedProphet::default_program(slot);
    // Restores the slot, so that one case can't pass on what the previous one left behind.
    sim.set_program(slot, before);
    SimulatorFaults f;
    f.write_fault = c.fault;
    sim.set_faults(f);
    send(core::ProgramDump{slot.bank, slot.program, p});
    EXPECT_EQ(sim.program(slot) == p, c.stored_as_sent);
    EXPECT_EQ(sim.program(slot) != before, c.changed);
  }
  // The Corrupt fault from the last case is still set, which shows that write faults leave the
  // edit buffer alone.
  send(core::EditBufferDump{p});
  EXPECT_EQ(sim.edit_buffer(), p);
  // Neither kind of dump draws a reply.
  EXPECT_TRUE(sent.empty());
}

TEST_F(SimulatedProphetTest, SilenceOnFirstAttemptsAnswersRepeats) {
  SimulatorFaults f;
  f.silence = Silence::FirstAttempt;
  sim.set_faults(f);
  send(core::ProgramRequest{0, 1});
  EXPECT_TRUE(sent.empty());
  send(core::ProgramRequest{0, 1});
  EXPECT_EQ(sent.size(), 1u);
  // A different program makes this a new first attempt, so the count stays at 1.
  send(core::ProgramRequest{0, 2});
  EXPECT_EQ(sent.size(), 1u);
}

// Uses the last slot of a bank, where the next slot wraps to the first without moving to another
// bank.
TEST_F(SimulatedProphetTest, WrongSlotAnswers) {
  SimulatorFaults f;
  f.wrong_slot = WrongSlot::Before;
  sim.set_faults(f);
  send(core::ProgramRequest{2, 98});
  ASSERT_EQ(sent.size(), 2u);
  // In a program dump index 4 holds the bank and index 5 the program.
  EXPECT_EQ(sent[0][4], 2);
  EXPECT_EQ(sent[0][5], 0);  // U3:99 -> U3:01
  EXPECT_EQ(sent[1][5], 98);
}

TEST_F(SimulatedProphetTest, SendsPiecesWithFillerBetween) {
  SimulatorFaults f;
  f.piece_size = 1024;
  f.between_pieces = {0xFE};
  f.reply_delay = std::chrono::milliseconds(30);
  sim.set_faults(f);
  send(core::ProgramRequest{0, 0});
  // The dump is 1178 bytes long: 1024, one filler run, then 154. There is no filler after the last
  // piece.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].size(), 1024u);
  EXPECT_EQ(sent[1], Bytes{0xFE});
  EXPECT_EQ(sent[2].size(), 154u);
  // The filler carries the reply delay as well, not just the pieces.
  for (auto d : delays) EXPECT_EQ(d, std::chrono::milliseconds(30));

  sent.clear();
  delays.clear();
  // The 30 ms delay is still set, yet an unsolicited message leaves with none, though it is split
  // in the same way.
  sim.send_unsolicited(core::encode_message(core::EditBufferDump{}));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(delays[0], SimClock::duration::zero());
}

// Three sends leave two log entries, because the failing one is turned away before it is logged.
TEST_F(SimulatedProphetTest, FailsTheKthSendAndLogsTheRest) {
  SimulatorFaults f;
  f.fail_send = 2;
  f.send_error = "boom";
  sim.set_faults(f);
  // A channel message is not SysEx, so it is logged and counted but gets no answer.
  const Bytes note{0x90, 0x3C, 0x64};
  const auto before = SimClock::now();
  EXPECT_TRUE(sim.receive(note).has_value());
  auto second = sim.receive(note);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "boom");
  // The third send passes because the fault hits the second one only; its different bytes show
  // which sends the log kept.
  EXPECT_TRUE(sim.receive(Bytes{0x80, 0x3C, 0x00}).has_value());
  const auto log = sim.received();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].bytes, note);
  EXPECT_EQ(log[1].bytes, (Bytes{0x80, 0x3C, 0x00}));
  EXPECT_GE(log[0].time, before);
  EXPECT_LE(log[0].time, log[1].time);
  sim.clear_received();
  EXPECT_TRUE(sim.received().empty());
}

// Shows that the fingerprint ignores the name but follows the sound.
TEST_F(SimulatedProphetTest, PanelRenameKeepsTheSoundAndSetChangesIt) {
  const core::Location slot{0, 4};
  const core::Program before = sim.program(slot);

  EXPECT_EQ(run_panel_command(sim, "rename U1:05 New Name"), "renamed U1:05 New Name");
  const core::Program renamed = sim.program(slot);
  EXPECT_EQ(core::program_name(renamed), "New Name");
  // If the panel rename touched any byte that the fingerprint covers, these would differ.
  EXPECT_EQ(core::compute_fingerprint(renamed), core::compute_fingerprint(before));
  // The librarian reads what the panel left there.
  send(core::ProgramRequest{0, 4});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(core::parse_message(sent[0]), core::SysexMessage(core::ProgramDump{0, 4, renamed}));

  // Leading spaces, lower case, a program number without its zero and a trailing carriage return
  // are accepted; the answer uses the normal form.
  EXPECT_EQ(run_panel_command(sim, "  set u1:5 7\r"), "set U1:05 Seed 7");
  const core::Program set = sim.program(slot);
  EXPECT_EQ(set, seeded_program(7));
  EXPECT_EQ(core::layer_b_name(set), "Seed 7");
  EXPECT_NE(core::compute_fingerprint(set), core::compute_fingerprint(before));
  // Different seeds must give different sounds, not just different names.
  EXPECT_NE(core::compute_fingerprint(set), core::compute_fingerprint(seeded_program(8)));
  // The slot next to the edited one must be untouched.
  EXPECT_EQ(sim.program({0, 5}), SimulatedProphet::default_program({0, 5}));
}

// The answers are compared by their start only, so the rest of the wording can change without
// breaking the test.
TEST_F(SimulatedProphetTest, PanelCommandsRefuseBadLinesAndChangeNothing) {
  struct Case {
    const char* line;
    const char* answer_starts;
  };
  // "-1" and "12x" check that the seed must be a number as a whole, not just start like one.
  for (const Case& c : {Case{"frob U1:05", "error: unknown command \"frob\""},
                        Case{"", "error: unknown command"},
                        Case{"set U9:05 3", "error: "},
                        Case{"set U1:05", "error: the seed must be a number"},
                        Case{"set U1:05 -1", "error: the seed must be a number"},
                        Case{"set U1:05 12x", "error: the seed must be a number"},
                        Case{"rename U1:05 a/b", "error: "},
                        Case{"rename U1:05 twenty-one characters!", "error: "}}) {
    const std::string answer = run_panel_command(sim, c.line);
    EXPECT_TRUE(answer.starts_with(c.answer_starts)) << c.line << " -> " << answer;
  }
  // Goes through the whole first bank, so a refused line that wrote to a neighbouring slot would
  // be noticed too.
  for (std::uint8_t p = 0; p < core::PROGRAMS_PER_BANK; ++p) {
    ASSERT_EQ(sim.program({0, p}), SimulatedProphet::default_program({0, p}));
  }
}

// The steps build on one another: each fault line replaces the one before, and the slots keep what
// earlier steps wrote.
TEST_F(SimulatedProphetTest, PanelFaultSpoilsOnlyTheKthDumpUntilCleared) {
  const core::Program a = seeded_program(1);
  EXPECT_EQ(run_panel_command(sim, "fault corrupt-write 2"), "fault corrupt-write 2");
  // Sends the same program to three slots, so any difference between them comes from the fault.
  for (std::uint8_t p = 0; p < 3; ++p) send(core::ProgramDump{1, p, a});
  EXPECT_EQ(sim.program({1, 0}), a);
  EXPECT_NE(sim.program({1, 1}), a);
  EXPECT_EQ(sim.program({1, 2}), a);

  EXPECT_EQ(run_panel_command(sim, "fault ignore-write 1"), "fault ignore-write 1");
  // Three dumps have come in already, yet this one counts as the first: a new fault line restarts
  // the count.
  send(core::ProgramDump{1, 5, a});
  send(core::ProgramDump{1, 6, a});
  EXPECT_EQ(sim.program({1, 5}), SimulatedProphet::default_program({1, 5}));
  EXPECT_EQ(sim.program({1, 6}), a);

  EXPECT_EQ(run_panel_command(sim, "fault none"), "fault none");
  // Writes to the slot that was spoiled above, which shows that the fault is gone and the slot can
  // be repaired.
  send(core::ProgramDump{1, 1, a});
  EXPECT_EQ(sim.program({1, 1}), a);

  EXPECT_EQ(run_panel_command(sim, "fault silent"), "fault silent");
  sent.clear();
  send(core::DeviceInquiry{});
  send(core::ProgramRequest{1, 1});
  EXPECT_TRUE(sent.empty()) << "a silent instrument answers nothing";
  send(core::ProgramDump{1, 3, a});
  EXPECT_EQ(sim.program({1, 3}), a) << "but still stores what it is sent";
  EXPECT_EQ(run_panel_command(sim, "fault none"), "fault none");
  send(core::DeviceInquiry{});
  EXPECT_EQ(sent.size(), 1u);

  // The write faults need a count of at least 1, while "none" and "silent" take no count.
  for (const char* bad : {"fault corrupt-write 0", "fault corrupt-write", "fault corrupt-write x",
                          "fault frob 2", "fault none 3", "fault silent 1"}) {
    EXPECT_TRUE(run_panel_command(sim, bad).starts_with("error: ")) << bad;
  }
  // A write that arrives intact shows that none of the refused lines left a fault behind.
  send(core::ProgramDump{1, 2, seeded_program(2)});
  EXPECT_EQ(sim.program({1, 2}), seeded_program(2)) << "a refused fault line sets none";
}

TEST_F(SimulatedProphetTest, PanelDumpAndReceivedReportWhatTheInstrumentHolds) {
  const std::string dump = run_panel_command(sim, "dump U2:10");
  const std::string prefix = "dump U2:10 ";
  ASSERT_TRUE(dump.starts_with(prefix)) << dump;
  const core::Program p = sim.program({1, 9});
  // Each byte of the program is printed as two hex digits.
  EXPECT_EQ(dump.size(), prefix.size() + 2 * p.bytes().size());
  EXPECT_EQ(dump.substr(prefix.size(), 4), fmt::format("{:02x}{:02x}", p[0], p[1]));
  EXPECT_TRUE(run_panel_command(sim, "dump U9:10").starts_with("error: "));

  EXPECT_EQ(run_panel_command(sim, "received"), "received 0:");
  send(core::EditBufferDump{p});
  // The low half of the status byte is the channel counted from zero, so 0x94 is reported as ch5.
  ASSERT_TRUE(sim.receive(Bytes{0x94, 72, 100}));
  ASSERT_TRUE(sim.receive(Bytes{0x84, 72, 0}));
  // A note-on with velocity 0 means note-off in MIDI, and the report lists it as one.
  ASSERT_TRUE(sim.receive(Bytes{0x94, 60, 0}));
  send(core::ProgramRequest{0, 4});
  const std::string line = run_panel_command(sim, "received");
  // Only the first entry's offset is certain to be 0; the later ones depend on timing, so the loop
  // below looks for the text after them.
  EXPECT_TRUE(line.starts_with("received 5: +0 edit-buffer-dump; +")) << line;
  for (const char* part : {" note-on ch5 72 100;", " note-off ch5 72 0;", " note-off ch5 60 0;",
                           " program-request U1:05"}) {
    EXPECT_NE(line.find(part), std::string::npos) << part << " in " << line;
  }
  // Reading the report empties the log, so the next one starts from nothing.
  EXPECT_EQ(run_panel_command(sim, "received"), "received 0:") << "forgotten once reported";
}

}  // namespace
}  // namespace velmar::testing
