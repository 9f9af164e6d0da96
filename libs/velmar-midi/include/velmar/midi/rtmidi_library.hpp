#pragma once
// The port library of the product: RtMidi. Tries the compiled RtMidi APIs in RtMidi's order
// (ALSA, then JACK, ...) and uses the first that initialises.

#include "velmar/midi/port_library.hpp"

namespace velmar::midi {

// One instance for the whole process; it holds no open port itself.
PortLibrary& rtmidi_port_library();

}  // namespace velmar::midi
