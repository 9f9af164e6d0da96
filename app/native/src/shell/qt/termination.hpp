#pragma once
// A desktop that ends the session, or a terminal, ends the program with a signal. Left to its
// default the signal kills the process at once: a sounding audition note stays on and the MIDI
// ports are never closed. Instead the event loop ends and the program leaves the usual way.

#include <QObject>

namespace velmar::qtshell {

// From now on SIGTERM, SIGINT and SIGHUP end the event loop with 128 + the signal's number.
// Call once, with the application object as the parent.
void end_loop_on_termination_signals(QObject* parent);

}  // namespace velmar::qtshell
