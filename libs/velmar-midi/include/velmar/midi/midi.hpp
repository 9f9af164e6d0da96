#pragma once
// Everything of the MIDI link.

#include "velmar/midi/connection.hpp"
#include "velmar/midi/error.hpp"
#include "velmar/midi/port_library.hpp"
#include "velmar/midi/port_lister.hpp"
#include "velmar/midi/reply_channel.hpp"
#include "velmar/midi/requests.hpp"
#include "velmar/midi/rtmidi_library.hpp"
