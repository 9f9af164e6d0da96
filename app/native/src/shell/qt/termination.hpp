#pragma once
// A desktop that ends the session, or a terminal, ends the program with a signal. Left to its
// default the signal kills the process at once: a sounding audition note stays on, the MIDI
// ports are never closed and a write under way stops half-way, with some slots new and some
// old. Instead the event loop ends and the program leaves the usual way; a write under way is
// let finish first, as a close request lets it, unless a second signal insists.

#include <chrono>
#include <functional>
#include <optional>

#include <QObject>

namespace velmar::qtshell {

// How long the first signal waits for a write under way: long enough for a whole bank over a
// DIN cable. Each of the 99 slots is read for the restore point, written with its 150 ms pause
// and read back; a program dump is 1,178 bytes, 0.38 s at 31,250 baud, so a slot takes about
// 1.3 s and the bank about 127 s. The rest is room for the messages between.
inline constexpr std::chrono::seconds WRITE_FINISH_BOUND{150};

// What the signals do to the event loop, apart from the signals themselves.
class WayOut {
 public:
  using Clock = std::chrono::steady_clock;

  explicit WayOut(std::chrono::milliseconds bound) : bound_(bound) {}

  // A signal came: the code to end the loop with now (128 + its number), or none when it is the
  // first and a write is under way.
  std::optional<int> on_signal(int signal_number, bool write_under_way, Clock::time_point now);
  // While the first signal waits: its code once no write is under way, or once the bound has
  // passed since it came; none otherwise, and always none when no signal waits.
  std::optional<int> on_tick(bool write_under_way, Clock::time_point now) const;

 private:
  std::chrono::milliseconds bound_;
  std::optional<int> waiting_code_;
  Clock::time_point since_{};
};

// From now on SIGTERM, SIGINT and SIGHUP end the event loop with 128 + the signal's number, at
// once, or, while `write_under_way` answers true, when it no longer does (at most `bound` after
// the signal); a further signal ends it at once. Call once, with the application object as the
// parent; `write_under_way` is asked on the GUI thread, and only once a signal came, so it may
// also tell the write that the program leaves after it.
void end_loop_on_termination_signals(QObject* parent, std::function<bool()> write_under_way,
                                     std::chrono::milliseconds bound = WRITE_FINISH_BOUND);

}  // namespace velmar::qtshell
