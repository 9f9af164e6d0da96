#pragma once
// The way out once the event loop is over. Pool jobs, note-off timers and answers may still be
// running then; destroying the shared states under them would crash them, so the process ends
// without taking anything down.

#include <chrono>

#include "state.hpp"

namespace velmar::qtshell {

class QtAppHandle;

// Sends Note Off for an audition note left sounding (closing the ports would not), then closes the
// ports, so the MIDI system does not have to find a dead client (JACK stalls over one), as soon as
// the connection is free; waits at most `wait` for that. True when it was done in time (or there
// was no connection); otherwise it still happens later if the process lives that long.
bool release_note_and_close(commands::AppState& state, std::chrono::milliseconds wait);

// Stops delivering to the page, sets the cancel flag, releases a sounding note and closes the
// ports within about 300 ms, flushes the output and ends the process with `code`.
[[noreturn]] void end_process(QtAppHandle& app, int code);

}  // namespace velmar::qtshell
