/*
 * Runs the requests over a real MidiConnection to a simulated instrument that logs what it
 * receives and can be told to stay silent, reply late, split its dumps or fail a send. The tests
 * check three things: the answer, the bytes or number of messages that reached the instrument, and
 * often the time taken, which shows whether a wait or pause took place. Time limits are derived
 * from TIMEOUT, and upper limits leave slack for a busy machine.
 */
#include "velmar/midi/requests.hpp"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "fake_port_library.hpp"
#include "simulated_prophet.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::midi {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using testing::SimulatedProphet;
using testing::SimulatorFaults;

// Short enough to keep the suite fast, long enough for an in-process reply under load.
constexpr auto TIMEOUT = 250ms;

class RequestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_connection(library, "prophet 12", "prophet 12");
    ASSERT_TRUE(opened.has_value()) << fmt_midi_error(opened.error());
    connection = std::move(*opened);
    // Set after opening, since the connection assigned above brings its own timeout.
    connection.reply_timeout = TIMEOUT;
  }

  void set_faults(SimulatorFaults f) { instrument.set_faults(std::move(f)); }

  std::vector<Bytes> received() {
    std::vector<Bytes> out;
    for (const auto& m : instrument.received()) out.push_back(m.bytes);
    return out;
  }

  template <typename F>
  static std::chrono::steady_clock::duration timed(F&& f) {
    // The steady clock does not jump when the system time is set, so the measured span can be
    // compared with limits.
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start;
  }

  // The connection is declared last and so destroyed first, while the library and the instrument
  // it talks to still exist.
  SimulatedProphet instrument;
  testing::FakePortLibrary library{instrument};
  MidiConnection connection;
};

// Needs at least six bytes; its caller asserts the size of the message beforehand.
Bytes slice_head(const Bytes& b) { return Bytes(b.begin(), b.begin() + 6); }

// The request for bank 0, program 4: those two numbers stand just before the closing 0xF7, counted
// from 0, while the displayed name U1:05 counts from 1.
const Bytes REQUEST_U1_05{0xF0, 0x01, 0x2A, 0x05, 0x00, 0x04, 0xF7};

TEST_F(RequestsTest, ReadsAProgram) {
  core::Program p = SimulatedProphet::default_program({2, 50});
  // A value with its top bit set cannot travel as a plain SysEx data byte, so it comes back intact
  // only if the packing to 7-bit bytes and the unpacking both work.
  p[7] = 0x80;
  instrument.set_program({0, 4}, p);
  auto got = request_program(connection, 0, 4);
  ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
  EXPECT_EQ(*got, p);
  EXPECT_EQ(received(), std::vector<Bytes>{REQUEST_U1_05});
}

TEST_F(RequestsTest, ReadsADumpDeliveredInPieces) {
  // 0xF8 (clock) and 0xFE (active sensing) are MIDI real-time bytes, which may stand inside a
  // SysEx message without ending it. A program dump of 1178 bytes makes two pieces of at most
  // 1024, so there is a gap for them.
  for (Bytes between : {Bytes{}, Bytes{0xF8}, Bytes{0xFE}, Bytes{0xF8, 0xFE}}) {
    SimulatorFaults f;
    f.piece_size = 1024;
    f.between_pieces = between;
    set_faults(f);
    auto got = request_program(connection, 3, 98);
    ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
    EXPECT_EQ(*got, instrument.program({3, 98}));
  }
}

TEST_F(RequestsTest, ANoteBetweenPiecesLosesTheDump) {
  SimulatorFaults f;
  f.piece_size = 1024;
  // A note-on. Unlike a real-time byte, its status byte ends the SysEx message in progress, so no
  // complete dump arrives and the request runs into its deadline.
  f.between_pieces = {0x90, 0x3C, 0x64};
  set_faults(f);
  auto got = request_edit_buffer(connection);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, MidiErrorKind::TimedOut);
}

TEST_F(RequestsTest, OtherRequestsAnswerTheirData) {
  instrument.set_global_parameters({1, 2, 3, 0x7F});
  auto globals = request_global_parameters(connection);
  ASSERT_TRUE(globals.has_value()) << fmt_midi_error(globals.error());
  EXPECT_EQ(*globals, (Bytes{1, 2, 3, 0x7F}));

  // No parameters at all is still a reply, and must not be taken for a missing one.
  instrument.set_global_parameters({});
  globals = request_global_parameters(connection);
  ASSERT_TRUE(globals.has_value()) << fmt_midi_error(globals.error());
  EXPECT_TRUE(globals->empty());

  core::Program edit = SimulatedProphet::default_program({7, 98});
  instrument.set_edit_buffer(edit);
  auto got = request_edit_buffer(connection);
  ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
  EXPECT_EQ(*got, edit);

  // The inquiry has to be answered for both family numbers, and the answer is the version bytes
  // alone.
  for (std::uint8_t family : {core::DEVICE_ID, core::MODULE_FAMILY_ID}) {
    instrument.set_family(family);
    instrument.set_version({1, 0, 4, 2});
    auto identity = device_inquiry(connection);
    ASSERT_TRUE(identity.has_value()) << fmt_midi_error(identity.error());
    EXPECT_EQ(*identity, (Bytes{1, 0, 4, 2}));
  }
  // The log holds the two global requests at 0 and 1, the edit buffer request at 2 and the first
  // inquiry at 3.
  EXPECT_EQ(received().at(0), (Bytes{0xF0, 0x01, 0x2A, 0x0E, 0xF7}));
  EXPECT_EQ(received().at(2), (Bytes{0xF0, 0x01, 0x2A, 0x06, 0xF7}));
  EXPECT_EQ(received().at(3), (Bytes{0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}));
}

TEST_F(RequestsTest, SilenceTimesOutAfterOneAttemptOrTwoForPrograms) {
  SimulatorFaults f;
  f.silence = testing::Silence::Always;
  set_faults(f);

  struct Case {
    const char* awaited;
    std::function<tl::expected<void, MidiError>()> call;
    int attempts;
  };
  // Throws the value away and keeps the error, so that requests with different answer types fit
  // into one table.
  auto drop = [](auto r) -> tl::expected<void, MidiError> {
    if (!r) return tl::unexpected(r.error());
    return {};
  };
  const std::vector<Case> cases = {
      {"program U1:05", [&] { return drop(request_program(connection, 0, 4)); }, 2},
      {"edit buffer", [&] { return drop(request_edit_buffer(connection)); }, 1},
      {"global parameters", [&] { return drop(request_global_parameters(connection)); }, 1},
      {"device inquiry reply", [&] { return drop(device_inquiry(connection)); }, 1},
  };
  for (const auto& c : cases) {
    instrument.clear_received();
    tl::expected<void, MidiError> result;
    const auto took = timed([&] { result = c.call(); });
    ASSERT_FALSE(result.has_value()) << c.awaited;
    EXPECT_EQ(result.error(), MidiError::timed_out(c.awaited));
    EXPECT_EQ(fmt_midi_error(result.error()),
              std::string("timed out waiting for ") + c.awaited +
                  " (is MIDI SysEx Enable on and SysEx Cable set to this port?)");
    EXPECT_EQ(instrument.received().size(), static_cast<std::size_t>(c.attempts)) << c.awaited;
    // For the program the two attempts take at least 2 x 250 = 500 ms and must end before 1.5 s;
    // for the others it is 250 ms and 1.25 s.
    EXPECT_GE(took, c.attempts * TIMEOUT) << c.awaited;
    EXPECT_LT(took, c.attempts * TIMEOUT + 1s) << c.awaited;
  }
}

TEST_F(RequestsTest, TheRetryReadsWhatTheFirstAttemptMissed) {
  SimulatorFaults f;
  f.silence = testing::Silence::FirstAttempt;
  set_faults(f);
  auto got = request_program(connection, 0, 4);
  ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
  EXPECT_EQ(*got, instrument.program({0, 4}));
  // The retry repeats the request byte for byte.
  EXPECT_EQ(received(), (std::vector<Bytes>{REQUEST_U1_05, REQUEST_U1_05}));

  // The other requests make one attempt only.
  set_faults(f);
  auto edit = request_edit_buffer(connection);
  ASSERT_FALSE(edit.has_value());
  EXPECT_EQ(edit.error().kind, MidiErrorKind::TimedOut);
}

TEST_F(RequestsTest, RepliesAfterTheDeadlineAreNotAnswers) {
  SimulatorFaults f;
  // 250 ms x 5 / 2 = 625 ms. The retry starts at about 250 ms and gives up at about 500 ms, so
  // even the first reply comes too late for both attempts.
  f.reply_delay = std::chrono::duration_cast<std::chrono::milliseconds>(TIMEOUT * 5 / 2);
  set_faults(f);
  auto got = request_program(connection, 0, 4);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), MidiError::timed_out("program U1:05"));
  EXPECT_EQ(instrument.received().size(), 2u);
}

TEST_F(RequestsTest, ALateFirstReplyArrivingDuringTheRetryIsTaken) {
  SimulatorFaults f;
  // 375 ms falls after the first deadline at 250 ms and before the retry's at about 500 ms. The
  // reply to the retry itself would come at about 625 ms, so the answer must be the late first
  // one.
  f.reply_delay = std::chrono::duration_cast<std::chrono::milliseconds>(TIMEOUT * 3 / 2);
  set_faults(f);
  auto got = request_program(connection, 0, 4);
  ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
  EXPECT_EQ(*got, instrument.program({0, 4}));
}

TEST_F(RequestsTest, DumpsOfOtherSlotsAreDiscarded) {
  SimulatorFaults f;
  f.wrong_slot = testing::WrongSlot::Before;
  set_faults(f);
  auto got = request_program(connection, 0, 4);
  ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
  EXPECT_EQ(*got, instrument.program({0, 4}));
  // Makes sure the neighbouring slot holds other data; otherwise the comparison above could not
  // tell the two dumps apart.
  EXPECT_NE(*got, instrument.program({0, 5}));

  // Now the right dump never comes, so both attempts pass over the wrong one and time out.
  f.wrong_slot = testing::WrongSlot::Instead;
  set_faults(f);
  got = request_program(connection, 0, 4);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, MidiErrorKind::TimedOut);
}

TEST_F(RequestsTest, MessagesQueuedBeforeTheRequestAreDrained) {
  core::Program stale = SimulatedProphet::default_program({6, 6});
  // The stale dump names the very slot asked for below, so the slot comparison would let it
  // through; draining is what keeps it out.
  instrument.send_unsolicited(core::encode_message(core::ProgramDump{0, 4, stale}));
  instrument.send_unsolicited(core::encode_message(core::EditBufferDump{stale}));
  // The messages must be in the queue before the request starts, or they would arrive after the
  // drain and be taken as answers.
  library.wait_until_delivered();

  auto got = request_program(connection, 0, 4);
  ASSERT_TRUE(got.has_value()) << fmt_midi_error(got.error());
  EXPECT_EQ(*got, instrument.program({0, 4}));
  auto edit = request_edit_buffer(connection);
  ASSERT_TRUE(edit.has_value()) << fmt_midi_error(edit.error());
  EXPECT_EQ(*edit, instrument.edit_buffer());
}

TEST_F(RequestsTest, UnrelatedMessagesDoNotMoveTheDeadline) {
  // While the request waits, a foreign message arrives every 50 ms.
  SimulatorFaults f;
  f.silence = testing::Silence::Always;
  set_faults(f);
  std::atomic<bool> stop{false};
  // The noise stops by itself after 1.25 s, so even a request whose deadline moved with every
  // message would end, and fail on the time check instead of hanging the test.
  const auto noise_end = std::chrono::steady_clock::now() + TIMEOUT + 1s;
  std::thread noise([&] {
    while (!stop && std::chrono::steady_clock::now() < noise_end) {
      // Neither message is an edit buffer dump. The second begins with the same bytes as the
      // instrument's own messages, so both unlike and similar ones are passed over.
      instrument.send_unsolicited(Bytes{0xF0, 0x40, 0x01, 0x02, 0xF7});
      instrument.send_unsolicited(Bytes{0xF0, 0x01, 0x2A, 0x0B, 0xF7});
      std::this_thread::sleep_for(50ms);
    }
  });
  tl::expected<core::Program, MidiError> got;
  const auto took = timed([&] { got = request_edit_buffer(connection); });
  stop = true;
  noise.join();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().kind, MidiErrorKind::TimedOut);
  // If each message restarted the wait, it would last until TIMEOUT after the noise ended, about
  // 1.5 s, far beyond this limit of 750 ms.
  EXPECT_LT(took, TIMEOUT + 500ms);
}

TEST_F(RequestsTest, AClosedInputEndsTheWaitAtOnce) {
  // Closing the input drops the channel's sending end: nothing can arrive any more.
  connection.input.reset();
  // Made long on purpose: returning within a second can then only mean that the closed channel
  // ended the wait.
  connection.reply_timeout = 10s;
  tl::expected<std::vector<std::uint8_t>, MidiError> got;
  const auto took = timed([&] { got = device_inquiry(connection); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), MidiError::timed_out("device inquiry reply"));
  EXPECT_LT(took, 1s);
  // The output is still open, so the request went out before the wait ended.
  EXPECT_EQ(instrument.received().size(), 1u);
}

TEST_F(RequestsTest, AFailedSendEndsTheRequestAtOnce) {
  SimulatorFaults f;
  // Counts sends from 1, so the very first one fails.
  f.fail_send = 1;
  f.send_error = "cable unplugged";
  set_faults(f);
  tl::expected<core::Program, MidiError> got;
  const auto took = timed([&] { got = request_program(connection, 0, 4); });
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(fmt_midi_error(got.error()), "could not send MIDI: cable unplugged");
  EXPECT_LT(took, TIMEOUT);
  EXPECT_TRUE(instrument.received().empty());  // no retry
}

TEST_F(RequestsTest, WritesAUserSlotAndPauses) {
  core::Program p = SimulatedProphet::default_program({1, 1});
  tl::expected<void, MidiError> done;
  const auto took = timed([&] { done = write_program(connection, 3, 98, p, 100ms); });
  ASSERT_TRUE(done.has_value()) << fmt_midi_error(done.error());
  // Sending alone takes next to no time here, so the 100 ms show that the pause was slept.
  EXPECT_GE(took, 100ms);
  const auto log = received();
  ASSERT_EQ(log.size(), 1u);
  ASSERT_EQ(log[0].size(), 1178u);
  // Bank 3 and program 98 (0x62) follow the command byte unchanged.
  EXPECT_EQ(slice_head(log[0]), (Bytes{0xF0, 0x01, 0x2A, 0x02, 0x03, 0x62}));
  EXPECT_EQ(log[0].back(), 0xF7);
  EXPECT_EQ(instrument.program({3, 98}), p);
}

TEST_F(RequestsTest, FactoryWritesAreRefusedBeforeSending) {
  // Banks 4 to 7 are the read-only ones. The pause of 1 s is well above the 500 ms limit, so
  // sleeping it would show.
  for (std::uint8_t bank = 4; bank < 8; ++bank) {
    tl::expected<void, MidiError> done;
    const auto took = timed([&] { done = write_program(connection, bank, 0, core::Program{}, 1s); });
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error(), MidiError::factory_bank_read_only({bank, 0}));
    EXPECT_LT(took, 500ms) << "the pause is not slept";
  }
  EXPECT_EQ(fmt_midi_error(write_program(connection, 4, 0, core::Program{}, 0ms).error()),
            "F1:01 is in a Factory bank, which is read-only");
  EXPECT_TRUE(instrument.received().empty());
}

TEST_F(RequestsTest, AFailedWriteDoesNotPause) {
  SimulatorFaults f;
  // The first write passes and the second fails. The first has no pause, while the second asks for
  // 2 s and must return within 1 s.
  f.fail_send = 2;
  set_faults(f);
  ASSERT_TRUE(write_program(connection, 0, 0, core::Program{}, 0ms).has_value());
  tl::expected<void, MidiError> done;
  const auto took = timed([&] { done = write_program(connection, 0, 1, core::Program{}, 2s); });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().kind, MidiErrorKind::SendFailed);
  EXPECT_LT(took, 1s);
}

TEST_F(RequestsTest, SendsTheEditBuffer) {
  core::Program p = SimulatedProphet::default_program({2, 2});
  ASSERT_TRUE(send_edit_buffer(connection, p).has_value());
  EXPECT_EQ(instrument.edit_buffer(), p);
  // Two bytes fewer than a program dump, which also carries the bank and the program number.
  EXPECT_EQ(received().at(0).size(), 1176u);
}

TEST_F(RequestsTest, NotesAreThreeBytesWithClampedChannels) {
  struct Case {
    bool on;
    std::uint8_t channel, note, velocity;
    Bytes sent;
  };
  // Channels 0, 17, 99 and 255 are pulled to the nearest end of 1 to 16, giving a low nibble of 0
  // or F. Note 200 is masked to 72 (0x48), note 255 to 127 (0x7F) and velocity 128 to 0.
  const std::vector<Case> cases = {
      {true, 0, 60, 100, {0x90, 0x3C, 0x64}},  {true, 1, 60, 100, {0x90, 0x3C, 0x64}},
      {true, 16, 60, 100, {0x9F, 0x3C, 0x64}}, {true, 17, 60, 100, {0x9F, 0x3C, 0x64}},
      {true, 255, 60, 100, {0x9F, 0x3C, 0x64}}, {true, 1, 200, 100, {0x90, 0x48, 0x64}},
      {true, 1, 60, 128, {0x90, 0x3C, 0x00}},  {false, 3, 60, 0, {0x82, 0x3C, 0x00}},
      {false, 0, 60, 0, {0x80, 0x3C, 0x00}},   {false, 99, 255, 0, {0x8F, 0x7F, 0x00}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the comparison below also proves that exactly one message was
    // sent.
    instrument.clear_received();
    auto done = c.on ? note_on(connection, c.channel, c.note, c.velocity)
                     : note_off(connection, c.channel, c.note);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(received(), std::vector<Bytes>{c.sent});
  }
}

TEST_F(RequestsTest, NoteSendFailures) {
  SimulatorFaults f;
  f.fail_send = 1;
  set_faults(f);
  auto done = note_on(connection, 1, 60, 100);
  ASSERT_FALSE(done.has_value());
  // No send_error is set here, so the simulator's default text has to arrive unchanged inside the
  // error.
  EXPECT_EQ(done.error(), MidiError::send_failed("simulated send failure"));
}

}  // namespace
}  // namespace velmar::midi
