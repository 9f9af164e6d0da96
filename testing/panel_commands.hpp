#pragma once
// Edits made "on the instrument's panel", as one line of text each, so that a test driving the
// standalone simulator can change a slot behind the librarian's back:
//   rename <slot> <name>   the slot keeps its sound and gets a new Layer A name
//   set <slot> <seed>      the slot gets other sound data, derived from the number <seed>,
//                          named "Seed <seed>"
// and, for a test to look at the instrument:
//   dump <slot>            "dump U1:05 <the program's bytes in hex>"
//   received               "received <n>: +<ms> <what>; ..." every run received since the last
//                          time, e.g. "program-dump U1:05" or "note-on ch5 72 100", then forgets them
//   fault corrupt-write <k> / fault ignore-write <k> / fault silent / fault none
//                          the k-th program dump from now on is stored with one byte changed, or
//                          not stored; or no request is answered (the ports stay); "none" ends it
// The answer is one line: "renamed U1:05 <name>", "set U1:05 Seed <seed>", ... or "error: <why>".

#include <cstdint>
#include <string>
#include <string_view>

#include "simulated_prophet.hpp"

namespace velmar::testing {

inline constexpr std::string_view PANEL_COMMANDS_USAGE =
    "  rename <slot> <name>  give the program in <slot> (U1:05) a new name, same sound\n"
    "  set <slot> <seed>     put other sound data (from the number <seed>) into <slot>,\n"
    "                        named \"Seed <seed>\"\n"
    "  dump <slot>           print the program in <slot> in hex\n"
    "  received              print what arrived since the last time, then forget it\n"
    "  fault corrupt-write <k> | fault ignore-write <k> | fault silent | fault none\n"
    "                        corrupt or drop the k-th program dump from now on, or answer\n"
    "                        no request\n";

// Distinct contents per seed, unlike any default_program.
core::Program seeded_program(std::uint32_t seed);

std::string run_panel_command(SimulatedProphet& instrument, std::string_view line);

}  // namespace velmar::testing
