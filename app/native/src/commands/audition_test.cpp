/*
 * Runs auditions against a simulated instrument and checks the bytes it received, their timing and
 * the pending note left behind. The fixture connects the simulator, adds one program to the
 * library and registers the settings the command reads. Some tests go through the whole command,
 * others call the timer body directly with a zero length to control which generation it sees. In
 * the expected bytes the low half of the status byte is the channel minus one, so channel 3 gives
 * 0x92 for Note On and 0x82 for Note Off.
 */
#include "audition.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "connection_commands.hpp"
#include "command_fixtures.hpp"

namespace velmar::commands {
namespace {

using namespace std::chrono_literals;
using testing::AppFixture;
using testing::call_device;
using testing::make_program;
using velmar::testing::ReceivedMessage;
using velmar::testing::SimBytes;

// The 150 ms given to the simulator connection is the reply time-out that the test with a silent
// instrument measures against.
struct AuditionTest : ::testing::Test {
  AppFixture f;
  std::shared_ptr<prefs::SettingsState> settings = std::make_shared<prefs::SettingsState>();
  Program program = make_program(11, "Audition Me");
  std::uint32_t id = 0;

  AuditionTest() {
    f.app->states().manage<prefs::SettingsState>(settings);
    f.connect_simulator(150ms);
    id = f.add(EntryOrigin::File, std::nullopt, program).id;
  }
  // Note-off timers hold the application handle; let them end before the instrument goes.
  ~AuditionTest() override {
    // A count of 1 means only the fixture still holds the handle. The 3 s limit keeps a stuck
    // timer from hanging the run.
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (f.app.use_count() > 1 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
  }
  // The note is fixed at 60, which is the second byte of the note messages expected below.
  void set_audition(bool play, std::uint8_t channel, std::uint16_t length_ms) {
    settings->update([&](prefs::Settings& s) {
      s.audition.play_note = play;
      s.audition.channel = channel;
      s.audition.length_ms = length_ms;
      s.audition.note = 60;
    });
  }
  Answer audition(Json args) { return call_device(f.app, audition_command, "audition", args); }
  Answer audition() { return audition({{"id", id}}); }
  // Copies the value out under the lock, so a test never holds it while a timer needs it.
  std::optional<PendingNote> pending() { return *f.state().pending_note.lock(); }
  // Waits until the instrument has received `count` runs.
  std::vector<ReceivedMessage> received_at_least(std::size_t count,
                                                 std::chrono::milliseconds timeout = 2s) {
    // On time-out this answers whatever has arrived, so callers must check the size before
    // indexing.
    const auto until = std::chrono::steady_clock::now() + timeout;
    auto r = f.synth.received();
    while (r.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
      r = f.synth.received();
    }
    return r;
  }
};

// The expected message comes from the same encoder type the library offers, copied into the
// simulator's byte container for comparison.
SimBytes edit_buffer_bytes(const Program& p) {
  auto b = core::encode_message(core::EditBufferDump{p});
  return SimBytes(b.begin(), b.end());
}

TEST_F(AuditionTest, SendsTheProgramPlaysTheNoteAndTheTimerEndsIt) {
  set_audition(true, 3, 120);
  auto r = audition();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  ASSERT_TRUE(pending());
  EXPECT_EQ(pending()->generation, 1u);
  EXPECT_EQ(pending()->channel, 3);

  // Three messages: program, Note On, Note Off. Waiting for the count avoids guessing when the 120
  // ms timer fires.
  const auto sent = received_at_least(3);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].bytes, edit_buffer_bytes(program));
  EXPECT_EQ(sent[1].bytes, (SimBytes{0x92, 60, 100}));
  EXPECT_EQ(sent[2].bytes, (SimBytes{0x82, 60, 0}));
  // The lower bounds are the fixed delay before the note and the configured length; there is no
  // upper bound, as a loaded machine may be slower.
  EXPECT_GE(sent[1].time - sent[0].time, 50ms);
  EXPECT_GE(sent[2].time - sent[1].time, 120ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(pending());
}

TEST_F(AuditionTest, WithoutANoteOnlyTheProgramIsSent) {
  set_audition(false, 3, 100);
  auto r = audition();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, nullptr);
  // Longer than the 50 ms delay plus the 100 ms length, so a note sent by mistake would have shown
  // up.
  std::this_thread::sleep_for(200ms);
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, edit_buffer_bytes(program));
  EXPECT_FALSE(pending());
  EXPECT_EQ(f.state().audition_generation.load(), 0u);
}

TEST(AuditionChannel, ComesFromTheThirdByteOfTheGlobalParameters) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint8_t channel;
  };
  // Covers both ends of 1-16, the values just outside, and data too short to have a third byte;
  // the last three kinds fall back to 1.
  for (const Case& c : {Case{{9, 9, 5, 0}, 5}, Case{{0, 0, 16}, 16}, Case{{0, 0, 1}, 1},
                        Case{{0, 0, 0}, 1}, Case{{0, 0, 17}, 1}, Case{{5, 5}, 1}, Case{{}, 1}}) {
    EXPECT_EQ(channel_from_global_parameters(c.data), c.channel);
  }
}

TEST_F(AuditionTest, ChannelZeroAsksTheInstrument) {
  set_audition(true, 0, 300);
  f.synth.set_global_parameters({0, 0, 5, 7});
  ASSERT_TRUE(audition());
  const auto sent = f.synth.received();
  // The question travels between program and note. The third byte of the reply is 5, so the Note
  // On is 0x94. The 300 ms length keeps the Note Off out of this count.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].bytes, (SimBytes{0xF0, 0x01, 0x2A, 0x0E, 0xF7}));
  EXPECT_EQ(sent[2].bytes, (SimBytes{0x94, 60, 100}));
  EXPECT_EQ(pending()->channel, 5);
}

TEST_F(AuditionTest, AnUnansweredChannelQuestionPlaysOnChannelOneAfterTheTimeOut) {
  set_audition(true, 0, 300);
  f.synth.set_faults(testing::silent());
  ASSERT_TRUE(audition());
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[2].bytes, (SimBytes{0x90, 60, 100}));
  // The program goes out first, then the question runs into its 150 ms time-out, and the usual 50
  // ms pause still follows.
  EXPECT_GE(sent[2].time - sent[0].time, 150ms + 50ms);
}

TEST_F(AuditionTest, ALaterAuditionReleasesTheEarlierNoteAndOnlyItsOwnTimerFires) {
  // 250 ms leaves time for the second audition to start while the first note is still sounding.
  set_audition(true, 2, 250);
  ASSERT_TRUE(audition());
  const auto second = f.add(EntryOrigin::File, std::nullopt, make_program(12, "Second"));
  ASSERT_TRUE(audition({{"id", second.id}}));
  EXPECT_EQ(pending()->generation, 2u);

  // Long enough for both timers to end. The first one finds generation 2 pending and sends
  // nothing.
  std::this_thread::sleep_for(450ms);
  const auto sent = f.synth.received();
  std::vector<SimBytes> notes;
  for (const auto& m : sent) {
    // Note messages are three bytes long, which separates them from the program dumps.
    if (m.bytes.size() == 3) notes.push_back(m.bytes);
  }
  // On, off (released by the second audition, before its program), on, off (its own timer).
  EXPECT_EQ(notes, (std::vector<SimBytes>{{0x91, 60, 100}, {0x81, 60, 0}, {0x91, 60, 100},
                                          {0x81, 60, 0}}));
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(sent[2].bytes, (SimBytes{0x81, 60, 0}));
  EXPECT_EQ(sent[3].bytes, edit_buffer_bytes(make_program(12, "Second")));
  EXPECT_FALSE(pending());
}

TEST_F(AuditionTest, ATimerWhoseNoteIsGoneOrWithoutAConnectionSendsNothing) {
  // Another generation pending: left alone.
  *f.state().pending_note.lock() = PendingNote{7, 1, 60};
  // With a zero length the timer body runs to its end on the test's own thread, so the result can
  // be checked at once.
  note_off_timer(f.app, 0ms, 6);
  EXPECT_EQ(pending()->generation, 7u);
  EXPECT_TRUE(f.synth.received().empty());
  // Its own generation but no connection: cleared without a Note Off.
  f.state().connection.lock()->reset();
  note_off_timer(f.app, 0ms, 7);
  EXPECT_FALSE(pending());
}

TEST_F(AuditionTest, TheTimerWaitsForTheConnectionBeforeTouchingThePendingNote) {
  *f.state().pending_note.lock() = PendingNote{5, 1, 60};
  // Held in an optional so that the lock can be given back in the middle of the test, before the
  // join.
  std::optional<Locked<std::optional<midi::MidiConnection>>::Guard> busy(
      f.state().connection.lock());
  std::thread timer([&] { note_off_timer(f.app, 0ms, 5); });
  // Gives the timer thread time to reach the connection lock and block there.
  std::this_thread::sleep_for(100ms);
  // While another operation holds the connection, the timer holds nothing else.
  auto peek = std::async(std::launch::async,
                         [&] { return f.state().pending_note.lock()->has_value(); });
  // Looking from another thread with a time limit turns a wrongly held pending note into a failed
  // check instead of a hang. The connection is released before the checks so that the timer can
  // finish and be joined.
  const bool free = peek.wait_for(1s) == std::future_status::ready;
  busy.reset();
  timer.join();
  EXPECT_TRUE(free);
  EXPECT_TRUE(peek.get());
  EXPECT_FALSE(pending());
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].bytes, (SimBytes{0x80, 60, 0}));
}

TEST_F(AuditionTest, TheSettingsAreThoseOfTheMomentOfTheCall) {
  set_audition(true, 4, 300);
  std::promise<Answer> answered;
  {
    // The body waits for the connection while the settings change.
    auto busy = f.state().connection.lock();
    // Called directly, not through call_device, because the answer cannot come until the
    // connection is released at the end of this block.
    audition_command(f.app, Invocation{"audition", {{"id", id}},
                                       Responder([&](Answer a) { answered.set_value(a); })});
    set_audition(true, 9, 300);
  }
  auto future = answered.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  ASSERT_TRUE(future.get());
  const auto sent = f.synth.received();
  ASSERT_EQ(sent.size(), 2u);
  // 0x93 is channel 4, the setting at the time of the call; channel 9 would have given 0x98.
  EXPECT_EQ(sent[1].bytes, (SimBytes{0x93, 60, 100}));
}

TEST_F(AuditionTest, FailuresAnswerTheirTextsAndLeaveNothingPending) {
  // A fixed channel means no question is sent, so the second send further down is the Note On.
  set_audition(true, 1, 300);
  auto unknown = audition({{"id", 999}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Unknown patch id 999");
  // The id is looked up before the device is touched, so not even the program was sent.
  EXPECT_TRUE(f.synth.received().empty());

  auto bad = audition({{"id", "1"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(),
            "invalid args `id` for command `audition`: invalid type: string \"1\", expected u32");

  velmar::testing::SimulatorFaults faults;
  faults.fail_send = 2;  // the Note On
  f.synth.set_faults(faults);
  auto note_failed = audition();
  ASSERT_FALSE(note_failed);
  EXPECT_EQ(note_failed.error(), "could not send MIDI: simulated send failure");
  EXPECT_FALSE(pending());
  // The counter moves only after a successful Note On, so the failed one used up no generation.
  EXPECT_EQ(f.state().audition_generation.load(), 0u);

  f.state().connection.lock()->reset();
  auto unconnected = audition();
  ASSERT_FALSE(unconnected);
  EXPECT_EQ(unconnected.error(), "Not connected to a Prophet 12");
}

}  // namespace
}  // namespace velmar::commands
