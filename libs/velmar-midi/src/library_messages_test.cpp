/*
 * Checks the once-only writing of library messages at three levels: StandingLines and text_lines
 * on fixed text, LibraryMessages around provoked failures of libjack, libasound and std::cerr
 * output, and the real port library polled three times. At the middle level the fixture's
 * `attempt` runs a body inside LibraryMessages::during while gtest captures stderr, and answers
 * the lines that came through the writer beside whatever went past it. The order of attempts
 * matters throughout, because what one attempt writes depends on the lines of those before it.
 */
#include "library_messages.hpp"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "velmar/midi/rtmidi_library.hpp"

namespace velmar::midi::detail {
namespace {

using ::testing::AllOf;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;

constexpr ObjectKind IN = ObjectKind::input;
constexpr ObjectKind OUT = ObjectKind::output;

struct Attempt {
  ObjectKind kind;
  Lines printed;  // what the libraries printed during it
  Lines written;  // what reaches the terminal
};

// The attempts run in order on one StandingLines, so an expectation holds only after the attempts
// listed before it. In the case of the shared line, the output's second {"shared"} stays quiet
// because the output's own latest attempt had it, although the input's latest was empty by then.
struct StandingCase {
  const char* name;
  std::vector<Attempt> attempts;
};

TEST(StandingLines, WritesALineOnlyWhenNoLatestAttemptHadIt) {
  const std::vector<StandingCase> cases = {
      {"the same problem at every poll",
       {{IN, {"alsa: no seq", "jack: no server"}, {"alsa: no seq", "jack: no server"}},
        {IN, {"alsa: no seq", "jack: no server"}, {}},
        {IN, {"alsa: no seq", "jack: no server"}, {}}}},
      {"input and output share the library lines",
       {{IN, {"seq_hw open failed", "MidiInAlsa failed"}, {"seq_hw open failed", "MidiInAlsa failed"}},
        {OUT, {"seq_hw open failed", "MidiOutAlsa failed"}, {"MidiOutAlsa failed"}},
        {IN, {"seq_hw open failed", "MidiInAlsa failed"}, {}},
        {OUT, {"seq_hw open failed", "MidiOutAlsa failed"}, {}}}},
      {"a changed problem is written, and an earlier one again",
       {{IN, {"no server"}, {"no server"}}, {IN, {"server busy"}, {"server busy"}}, {IN, {"no server"}, {"no server"}}}},
      {"a problem that went away and came back",
       {{IN, {"no server"}, {"no server"}}, {IN, {}, {}}, {IN, {"no server"}, {"no server"}}}},
      {"a line that the other kind still had stays quiet",
       {{IN, {"shared"}, {"shared"}},
        {OUT, {"shared"}, {}},
        {IN, {}, {}},
        {OUT, {"shared"}, {}},
        {OUT, {}, {}},
        {IN, {"shared"}, {"shared"}}}},
      {"a line twice in one attempt is written once",
       {{IN, {"retry failed", "other", "retry failed"}, {"retry failed", "other"}}}},
  };
  for (const StandingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object for each case, so that no case starts with lines standing from the one
    // before.
    StandingLines standing;
    int step = 0;
    for (const Attempt& attempt : c.attempts) {
      EXPECT_EQ(standing.admit(attempt.kind, attempt.printed), attempt.written) << "attempt " << step;
      ++step;
    }
  }
}

TEST(TextLines, DropsEmptyLinesAndTrailingBlanks) {
  EXPECT_THAT(text_lines("\nMidiInJack::initialize: JACK server not running?\n\n"),
              ElementsAre("MidiInJack::initialize: JACK server not running?"));
  // "one " loses its space and its carriage return, "  two" keeps its leading blanks, and "three"
  // counts although no newline ends it.
  EXPECT_THAT(text_lines("one \r\n\n  two\t\nthree"), ElementsAre("one", "  two", "three"));
  EXPECT_THAT(text_lines(""), IsEmpty());
}

// A JACK server name that nothing runs: libjack fails to reach it and says so.
void no_jack_server() {
  // The process id keeps the name apart from test runs going on at the same time. The last
  // argument of setenv replaces a value that the environment already has.
  const std::string name = "velmar-no-server-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
}

void open_missing_jack_server() {
  jack_status_t status{};
  // JackNoStartServer keeps libjack from launching a server of its own, which could make the open
  // succeed.
  jack_client_t* client = jack_client_open("velmar-test", JackNoStartServer, &status);
  ASSERT_EQ(client, nullptr);
}

void open_missing_sequencer() {
  snd_seq_t* seq = nullptr;
  // No ALSA configuration is expected to define this name, so the open answers a negative error
  // code and libasound reports it through its error handler.
  ASSERT_LT(snd_seq_open(&seq, "velmar-no-such-sequencer", SND_SEQ_OPEN_DUPLEX, 0), 0);
}

class LibraryMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override { no_jack_server(); }

  // Runs an attempt with stderr caught: what the messages wrote, and what reached stderr itself.
  template <typename Body>
  std::pair<Lines, std::string> attempt(ObjectKind kind, Body body) {
    // Only the collected lines are cleared. `messages` keeps its standing lines, which is what
    // lets a second call in the same test come back empty.
    written.clear();
    ::testing::internal::CaptureStderr();
    messages.during(kind, body);
    return {written, ::testing::internal::GetCapturedStderr()};
  }

  Lines written;
  // Declared after `written`, which the writer appends to, so the vector is constructed first and
  // destroyed last.
  LibraryMessages messages{[this](std::string_view line) { written.emplace_back(line); }};
};

TEST_F(LibraryMessagesTest, LibjacksMessagesAreCaughtAndWrittenOnce) {
  auto [first, first_stderr] = attempt(IN, open_missing_jack_server);
  // The wording is libjack's own, so the test asks only that something was written, and then that
  // the same failure adds nothing.
  EXPECT_THAT(first, Not(IsEmpty()));
  EXPECT_EQ(first_stderr, "");
  auto [again, again_stderr] = attempt(IN, open_missing_jack_server);
  EXPECT_THAT(again, IsEmpty());
  EXPECT_EQ(again_stderr, "");
}

TEST_F(LibraryMessagesTest, LibasoundsMessagesKeepItsOwnForm) {
  auto [first, first_stderr] = attempt(OUT, open_missing_sequencer);
  // Exactly one line, holding the source file, the function and the name asked for: libasound's
  // usual layout has to survive the catching.
  EXPECT_THAT(first, ElementsAre(AllOf(StartsWith("ALSA lib seq.c:"), HasSubstr("(snd_seq_open"),
                                       HasSubstr("velmar-no-such-sequencer"))));
  EXPECT_EQ(first_stderr, "");
  EXPECT_THAT(attempt(OUT, open_missing_sequencer).first, IsEmpty());
}

TEST_F(LibraryMessagesTest, WhatRtMidiWritesToCerrIsCaughtAndCerrWorksAfterwards) {
  // The text opens with a newline and ends with two, as a warning set apart by blank lines does;
  // just the middle line may come through.
  const auto rtmidi_warning = [] { std::cerr << "\nMidiInJack::initialize: JACK server not running?\n\n"; };
  auto [first, first_stderr] = attempt(IN, rtmidi_warning);
  EXPECT_THAT(first, ElementsAre("MidiInJack::initialize: JACK server not running?"));
  EXPECT_EQ(first_stderr, "");
  EXPECT_THAT(attempt(IN, rtmidi_warning).first, IsEmpty());

  ::testing::internal::CaptureStderr();
  // Shows that std::cerr leads to the terminal again once the attempts are over.
  std::cerr << "after the attempt\n";
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after the attempt\n");
}

TEST_F(LibraryMessagesTest, OutsideAnAttemptTheLibrariesWriteToStderrAsBefore) {
  ::testing::internal::CaptureStderr();
  open_missing_sequencer();
  open_missing_jack_server();
  const Lines out = text_lines(::testing::internal::GetCapturedStderr());
  // libasound's line first, then libjack's.
  ASSERT_GE(out.size(), 2u);
  EXPECT_THAT(out[0], AllOf(StartsWith("ALSA lib seq.c:"), HasSubstr("velmar-no-such-sequencer")));
  // libjack may print several lines, so all that follow the first are checked together, and a
  // second libasound line among them would fail the test.
  EXPECT_THAT(Lines(out.begin() + 1, out.end()), Each(Not(StartsWith("ALSA lib"))));
  // Nothing ran inside during(), so the writer must not have been called.
  EXPECT_THAT(written, IsEmpty());
}

// Another thread may write to std::cerr at any time, also while an attempt runs (RtMidi's ALSA
// input thread warns of a buffer overrun there): its lines reach stderr whole and none is taken
// for the attempt's, while the attempt still catches its own.
TEST_F(LibraryMessagesTest, AnotherThreadsCerrLinesAreNoPartOfAnAttempt) {
  constexpr std::size_t attempts = 40;
  const std::string overrun = "MidiInAlsa::alsaMidiHandler: MIDI input buffer overrun! ";
  std::atomic<bool> stop{false};
  std::atomic<int> lines_out{0};
  ::testing::internal::CaptureStderr();
  std::thread other([&] {
    for (int i = 0; !stop.load(); ++i) {
      // One line takes three separate insertions, so it can reach stderr whole only if the pieces
      // of a thread are kept together.
      std::cerr << overrun << i << '\n';
      // Counted after the newline, so the count is the number of finished lines.
      lines_out.fetch_add(1);
    }
  });
  std::vector<Lines> caught;
  for (std::size_t i = 0; i < attempts; ++i) {
    written.clear();
    messages.during(IN, [&] {
      // The attempt's line is begun before the wait and finished after it, which puts the other
      // thread's output in the middle of it. Two more finished lines are awaited because the first
      // may have been begun before this attempt; the second surely starts within it.
      std::cerr << "\nattempt " << i;
      // Wait until the other thread has written lines of its own inside this attempt.
      const int before = lines_out.load();
      while (lines_out.load() < before + 2) std::this_thread::yield();
      std::cerr << " warns\n";
    });
    caught.push_back(written);
  }
  stop = true;
  // Joined before the capture is read, so that the last line and the final count are both in.
  other.join();
  const std::string out = ::testing::internal::GetCapturedStderr();

  for (std::size_t i = 0; i < attempts; ++i) {
    EXPECT_THAT(caught[i], ElementsAre(fmt::format("attempt {} warns", i)));
  }
  const Lines others = text_lines(out);
  ASSERT_EQ(others.size(), static_cast<std::size_t>(lines_out.load()));
  for (std::size_t i = 0; i < others.size(); ++i) {
    // The numbers must run from 0 without a gap, so this finds lost, doubled and reordered lines
    // as well as torn ones.
    EXPECT_EQ(others[i], overrun + std::to_string(i));
  }
}

// The real port library, polled as the port listing does (the output only once the input
// works): where no MIDI system works here (no ALSA sequencer, no JACK server), the problem is
// written at the first poll and not again.
TEST(RtMidiPortLibrary, APollThatFailsTheSameWayWritesNothingNew) {
  no_jack_server();
  PortLibrary& library = rtmidi_port_library();
  std::vector<std::string> polls;
  bool failed = false;
  for (int poll = 0; poll < 3; ++poll) {
    ::testing::internal::CaptureStderr();
    auto input = library.create_input();
    // Each poll overwrites this, so after the loop it tells how the last poll went. The output is
    // skipped when the input fails.
    failed = !input || !library.create_output();
    polls.push_back(::testing::internal::GetCapturedStderr());
  }
  // Where a MIDI system does work, there may be nothing to report, so the first poll is allowed to
  // be silent.
  if (failed) {
    EXPECT_THAT(text_lines(polls[0]), Not(IsEmpty())) << "the problem must be written once";
  }
  EXPECT_THAT(Lines(polls.begin() + 1, polls.end()), Each(""));
  const Lines first = text_lines(polls[0]);
  for (const std::string& line : first) {
    EXPECT_EQ(std::count(first.begin(), first.end(), line), 1) << line;
  }
}

}  // namespace
}  // namespace velmar::midi::detail
