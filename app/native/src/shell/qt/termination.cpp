/*
 * Turns termination signals into an end of the Qt event loop. The handler writes the signal's
 * number into a pipe; a socket notifier reads it and asks a WayOut whether to exit now or wait for
 * a write. While a signal waits, a timer asks the same WayOut again every 25 ms, until the write
 * has ended or the bound has passed.
 */
#include "termination.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <memory>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

namespace velmar::qtshell {

namespace {

// How often a waiting signal looks whether the write has ended.
constexpr std::chrono::milliseconds WAIT_TICK{25};

// The handler may only write to a pipe; the loop reads it.
int signal_pipe[2] = {-1, -1};

extern "C" void on_termination_signal(int signal_number) {
  const unsigned char n = static_cast<unsigned char>(signal_number);
  [[maybe_unused]] const auto written = ::write(signal_pipe[1], &n, 1);
}

}  // namespace

std::optional<int> WayOut::on_signal(int signal_number, bool write_under_way,
                                     Clock::time_point now) {
  const int code = 128 + signal_number;
  // A further signal finds waiting_code_ set and gets its own code: SIGINT after a waiting SIGTERM
  // gives 130, not 143.
  if (waiting_code_ || !write_under_way) return code;
  waiting_code_ = code;
  since_ = now;
  return std::nullopt;
}

std::optional<int> WayOut::on_tick(bool write_under_way, Clock::time_point now) const {
  if (!waiting_code_) return std::nullopt;
  if (!write_under_way || now - since_ >= bound_) return waiting_code_;
  return std::nullopt;
}

void end_loop_on_termination_signals(QObject* parent, std::function<bool()> write_under_way,
                                     std::chrono::milliseconds bound) {
  // With a non-blocking pipe the read loop below ends once the pipe is empty, and a full pipe
  // cannot stall the handler. If no pipe can be made, the signals keep their previous handling.
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto way_out = std::make_shared<WayOut>(bound);
  auto* tick = new QTimer(parent);
  tick->setInterval(WAIT_TICK);
  QObject::connect(tick, &QTimer::timeout, parent, [tick, way_out, write_under_way] {
    if (auto code = way_out->on_tick(write_under_way(), WayOut::Clock::now())) {
      tick->stop();
      QCoreApplication::exit(*code);
    }
  });
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, parent, [tick, way_out, write_under_way] {
    unsigned char n = 0;
    while (::read(signal_pipe[0], &n, 1) == 1) {
      if (auto code = way_out->on_signal(n, write_under_way(), WayOut::Clock::now())) {
        tick->stop();
        QCoreApplication::exit(*code);
        return;
      }
      tick->start();
    }
  });
  // The handler is installed last, so it cannot run before the pipe it writes to exists.
  struct sigaction action = {};
  action.sa_handler = on_termination_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &action, nullptr);
}

}  // namespace velmar::qtshell
