/*
 * Tests the waiting rule and its wiring separately. One test feeds WayOut made-up times, so the
 * 150 s bound is checked without real waiting. The other two raise real signals inside a running
 * event loop and compare what exec() returns with 128 plus the signal's number; a 5 s timer ends a
 * loop that the signals did not.
 */
#include "termination.hpp"

#include <csignal>

#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "offscreen_app.hpp"

namespace velmar::qtshell {
namespace {

using namespace std::chrono_literals;
using Clock = WayOut::Clock;

TEST(Termination, ASignalEndsTheLoopWithItsCode) {
  auto& app = testing::offscreen_app();
  end_loop_on_termination_signals(&app, [] { return false; });
  for (int s : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(s);
    // The zero timer fires only once the loop runs, so the signal arrives inside exec().
    QTimer::singleShot(0, [s] { std::raise(s); });
    // A loop that the signal did not end would end here, with another code.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(app.exec(), 128 + s);
  }
}

TEST(Termination, TheFirstSignalWaitsForAWriteUnderWayWithinTheBound) {
  // Only differences from this start matter, since the steps give their times as offsets from it.
  const auto t0 = Clock::time_point{} + 1h;
  struct Step {
    enum { Signal, Tick } kind;
    std::chrono::milliseconds at;
    bool write_under_way;
    int signal_number;               // Signal only
    std::optional<int> expected;     // the code the loop ends with now, if any
  };
  struct Case {
    std::string what;
    std::vector<Step> steps;
  };
  // The expected codes are 128 plus the signal's number: 143 for SIGTERM (15), 129 for SIGHUP (1)
  // and 130 for SIGINT (2).
  const std::vector<Case> cases{
      {"no write: at once", {{Step::Signal, 0ms, false, SIGTERM, 143}}},
      {"a write: once it has ended",
       {{Step::Tick, 0ms, true, 0, std::nullopt},
        {Step::Signal, 0ms, true, SIGTERM, std::nullopt},
        {Step::Tick, 5s, true, 0, std::nullopt},
        {Step::Tick, 149s, true, 0, std::nullopt},
        {Step::Tick, 149s, false, 0, 143}}},
      {"a write that outlasts the bound",
       {{Step::Signal, 0ms, true, SIGHUP, std::nullopt},
        {Step::Tick, 149'999ms, true, 0, std::nullopt},
        {Step::Tick, 150s, true, 0, 129}}},
      {"a second signal: at once, with its own code",
       {{Step::Signal, 0ms, true, SIGTERM, std::nullopt},
        {Step::Tick, 1s, true, 0, std::nullopt},
        {Step::Signal, 2s, true, SIGINT, 130}}},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh object, because a waiting signal is never cleared from it.
    WayOut way_out(WRITE_FINISH_BOUND);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      const auto now = t0 + step.at;
      const auto got = step.kind == Step::Signal
                           ? way_out.on_signal(step.signal_number, step.write_under_way, now)
                           : way_out.on_tick(step.write_under_way, now);
      EXPECT_EQ(got, step.expected) << c.what << ", step " << i;
    }
  }
}

// The same through real signals and the event loop.
TEST(Termination, TheLoopEndsWhenTheWriteHasEndedOrASecondSignalComes) {
  auto& app = testing::offscreen_app();
  bool writing = true;
  end_loop_on_termination_signals(&app, [&writing] { return writing; }, 3s);
  QElapsedTimer clock;

  // The write ends 400 ms after the signal.
  clock.start();
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  QTimer::singleShot(400, [&writing] { writing = false; });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
  EXPECT_EQ(app.exec(), 143);
  // An end after 400 ms but well before the 3 s bound shows that the end of the write, not the
  // bound, ended the loop.
  EXPECT_GE(clock.elapsed(), 400);
  EXPECT_LT(clock.elapsed(), 2900);

  // A second signal 300 ms after the first.
  writing = true;
  end_loop_on_termination_signals(&app, [&writing] { return writing; }, 3s);
  clock.start();
  QTimer::singleShot(0, [] { std::raise(SIGTERM); });
  QTimer::singleShot(300, [] { std::raise(SIGTERM); });
  QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
  EXPECT_EQ(app.exec(), 143);
  // The write never ends in this part, so an end between 300 ms and 2900 ms comes from the second
  // signal.
  EXPECT_GE(clock.elapsed(), 300);
  EXPECT_LT(clock.elapsed(), 2900);
}

}  // namespace
}  // namespace velmar::qtshell
