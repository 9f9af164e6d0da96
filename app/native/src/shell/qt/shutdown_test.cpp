/*
 * Checks that leaving the program releases a sounding note and closes the connection without
 * hanging on an operation that holds the connection lock. The fixture tests call
 * release_note_and_close against a simulated synth and look at the bytes it received. The last
 * test runs end_process in a child process, since that call never returns.
 */
#include "shutdown.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include <gtest/gtest.h>

#include "command_fixtures.hpp"
#include "qt_app_handle.hpp"
#include "setup.hpp"

namespace velmar::qtshell {
namespace {

using namespace std::chrono_literals;
using velmar::testing::SimBytes;

// connected() takes the connection lock, so it would wait on an operation that holds it; the busy
// test therefore asks only pending() until that operation has ended.
struct Shutdown : ::testing::Test {
  commands::testing::AppFixture f;
  Shutdown() { f.connect_simulator(150ms); }

  std::vector<SimBytes> received() {
    std::vector<SimBytes> out;
    for (const auto& m : f.synth.received()) out.push_back(m.bytes);
    return out;
  }
  bool pending() { return f.state().pending_note.lock()->has_value(); }
  bool connected() { return f.state().connection.lock()->has_value(); }
};

TEST_F(Shutdown, ASoundingNoteIsReleased) {
  *f.state().pending_note.lock() = commands::PendingNote{3, 1, 64};
  EXPECT_TRUE(release_note_and_close(f.state(), 300ms));
  EXPECT_FALSE(pending());
  // In MIDI this is a Note Off on the first channel for key 64 with velocity 0.
  EXPECT_EQ(received(), std::vector<SimBytes>{(SimBytes{0x80, 64, 0})});
  EXPECT_FALSE(connected()) << "the ports are closed after the Note Off";
}

TEST_F(Shutdown, WithoutANoteNothingIsSent) {
  EXPECT_TRUE(release_note_and_close(f.state(), 300ms));
  EXPECT_TRUE(received().empty());
  EXPECT_FALSE(connected());
}

TEST_F(Shutdown, ABusyConnectionIsWaitedForOnlyBriefly) {
  *f.state().pending_note.lock() = commands::PendingNote{3, 1, 64};
  std::promise<void> let_go;
  std::promise<void> holding;
  std::thread operation([&] {
    auto connection = f.state().connection.lock();  // an operation still winding down
    holding.set_value();
    let_go.get_future().wait();
  });
  // Without this wait the release could take the lock before the operation does, and the call
  // would succeed at once.
  holding.get_future().wait();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(release_note_and_close(f.state(), 300ms));
  const auto waited = std::chrono::steady_clock::now() - start;
  // The limits leave room around the 300 ms wait for scheduling delays.
  EXPECT_GE(waited, 250ms);
  EXPECT_LT(waited, 1500ms);
  EXPECT_TRUE(pending());

  // Once the operation lets go, the note is still released.
  let_go.set_value();
  operation.join();
  // The detached thread does its work at a moment the test cannot join on, so its effect is polled
  // for up to 3 s.
  const auto until = std::chrono::steady_clock::now() + 3s;
  while (pending() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(pending());
  EXPECT_EQ(received(), std::vector<SimBytes>{(SimBytes{0x80, 64, 0})});
  EXPECT_FALSE(connected()) << "the ports are closed after the Note Off";
}

TEST(ShutdownDeathTest, TheProcessEndsWithTheLoopsCodePastABusyConnection) {
  // In this style the child runs the test binary afresh instead of only forking, which suits a
  // test with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        velmar::testing::SimulatedProphet synth;
        auto app = std::make_shared<QtAppHandle>();
        shell::register_states(*app, std::make_shared<velmar::testing::FakePortLibrary>(synth));
        std::atomic<bool> holding{false};
        std::thread([app, &holding] {
          // An operation still running at the end, holding the connection: the way out must
          // neither wait for it for long nor take its state away.
          auto& state = commands::app_state(*app);
          auto connection = state.connection.lock();
          holding = true;
          while (!state.cancel_flag.load()) std::this_thread::sleep_for(1ms);
          // This is printed only once end_process has set the cancel flag. The lock then stays
          // held for 60 s, so the exit with code 7 comes from giving up the wait.
          std::fputs("cancelled\n", stderr);
          std::this_thread::sleep_for(60s);
        }).detach();
        while (!holding) std::this_thread::sleep_for(1ms);
        end_process(*app, 7);
      },
      ::testing::ExitedWithCode(7), "cancelled");
}

}  // namespace
}  // namespace velmar::qtshell
