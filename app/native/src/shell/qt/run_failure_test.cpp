/*
 * Checks the white-space folding on plain strings and the two process endings in death tests,
 * where a child process runs the statement and the parent compares its exit code and standard
 * error.
 */
#include "run_failure.hpp"

#include <QtGlobal>
#include <gtest/gtest.h>

namespace velmar::qtshell {
namespace {

TEST(RunFailure, MessagesOfSeveralLinesBecomeOne) {
  struct Case {
    std::string_view given, expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"first line.\n\nAvailable platform plugins are: xcb, offscreen.\n",
       "first line. Available platform plugins are: xcb, offscreen."},
      {"  \t leading and trailing \r\n ", "leading and trailing"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(one_line(c.given), c.expected) << c.given;
}

TEST(RunFailureDeathTest, AFailureEndsWith101AndOneLine) {
  // The closing $ lets nothing follow the line, and the line break inside the detail must have
  // become a blank for the pattern to match.
  EXPECT_EXIT(fail_to_run("the window\ncannot open"), ::testing::ExitedWithCode(101),
              "error while running the application: the window cannot open\n$");
}

TEST(RunFailureDeathTest, QtsFatalMessageEndsWith101InsteadOfAnAbort) {
  // The warning has to show up first, which proves that a non-fatal message still reaches the
  // earlier handler.
  EXPECT_EXIT(
      {
        fail_to_run_on_qt_fatal();
        qWarning("a warning goes on as before");
        qFatal("no platform plugin could be initialized.\n\nAvailable: xcb");
      },
      ::testing::ExitedWithCode(101),
      "a warning goes on as before\n(.|\n)*error while running the application: no platform plugin "
      "could be initialized\\. Available: xcb\n$");
}

}  // namespace
}  // namespace velmar::qtshell
