#include "termination.hpp"

#include <csignal>

#include <QTimer>
#include <gtest/gtest.h>

#include "offscreen_app.hpp"

namespace velmar::qtshell {
namespace {

TEST(Termination, ASignalEndsTheLoopWithItsCode) {
  auto& app = testing::offscreen_app();
  end_loop_on_termination_signals(&app);
  for (int s : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(s);
    QTimer::singleShot(0, [s] { std::raise(s); });
    // A loop that the signal did not end would end here, with another code.
    QTimer::singleShot(5000, [] { QCoreApplication::exit(-1); });
    EXPECT_EQ(app.exec(), 128 + s);
  }
}

}  // namespace
}  // namespace velmar::qtshell
