#pragma once
// How the program ends when the application cannot be built or run: one line on standard error
// and exit code 101, never an abort with a core dump.

#include <string>
#include <string_view>

namespace velmar::qtshell {

inline constexpr int RUN_FAILURE_EXIT_CODE = 101;

// Writes "error while running the application: <detail>" and ends the process with 101.
[[noreturn]] void fail_to_run(std::string_view detail);

// From now on a fatal message of Qt (a platform that cannot be opened, for one) ends the process
// through fail_to_run with the message as its detail; Qt would abort() after it. Other messages
// go where they went before.
void fail_to_run_on_qt_fatal();

// A message of several lines as one: every run of white space becomes one blank.
std::string one_line(std::string_view text);

}  // namespace velmar::qtshell
