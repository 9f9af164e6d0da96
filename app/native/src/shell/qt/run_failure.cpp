/*
 * Ends the process with one line on standard error, either when called directly or from a Qt
 * message handler that diverts fatal messages and hands the others to the handler installed before
 * it.
 */
#include "run_failure.hpp"

#include <cstdio>
#include <cstdlib>

#include <QtGlobal>
#include <QString>

namespace velmar::qtshell {

namespace {

// Qt's own handler when none was installed before: qInstallMessageHandler never answers null.
QtMessageHandler previous_handler = nullptr;

void on_qt_message(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg) fail_to_run(message.toUtf8().toStdString());
  previous_handler(type, context, message);
}

}  // namespace

std::string one_line(std::string_view text) {
  std::string out;
  bool blank = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // White space is only remembered here and written before the next visible character, so runs
      // at either end leave nothing.
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

void fail_to_run(std::string_view detail) {
  const std::string line = one_line(detail);
  std::fflush(stdout);
  std::fprintf(stderr, "error while running the application: %s\n", line.c_str());
  std::fflush(nullptr);
  std::_Exit(RUN_FAILURE_EXIT_CODE);
}

void fail_to_run_on_qt_fatal() {
  const QtMessageHandler before = qInstallMessageHandler(on_qt_message);
  // On a second call Qt hands back this same handler; keeping it would make on_qt_message call
  // itself without end.
  if (before != on_qt_message) previous_handler = before;
}

}  // namespace velmar::qtshell
