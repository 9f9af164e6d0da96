#include "termination.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace velmar::qtshell {

namespace {

// The handler may only write to a pipe; the loop reads it.
int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int signal_number) {
  const unsigned char n = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &n, 1);
}

}  // namespace

void end_loop_on_termination_signals(QObject* parent) {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [] {
    unsigned char n = 0;
    if (::read(signal_pipe[0], &n, 1) == 1) QCoreApplication::exit(128 + n);
  });
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace velmar::qtshell
