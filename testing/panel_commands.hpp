#pragma once
// Edits made "on the instrument's panel", as one line of text each, so that a test driving the
// standalone simulator can change a slot behind the librarian's back:
//   rename <slot> <name>   the slot keeps its sound and gets a new Layer A name
//   set <slot> <seed>      the slot gets other sound data, derived from the number <seed>,
//                          named "Seed <seed>"
// The answer is one line: "renamed U1:05 <name>", "set U1:05 Seed <seed>" or "error: <why>".

#include <cstdint>
#include <string>
#include <string_view>

#include "simulated_prophet.hpp"

namespace velmar::testing {

inline constexpr std::string_view PANEL_COMMANDS_USAGE =
    "  rename <slot> <name>  give the program in <slot> (U1:05) a new name, same sound\n"
    "  set <slot> <seed>     put other sound data (from the number <seed>) into <slot>,\n"
    "                        named \"Seed <seed>\"\n";

// Distinct contents per seed, unlike any default_program.
core::Program seeded_program(std::uint32_t seed);

std::string run_panel_command(SimulatedProphet& instrument, std::string_view line);

}  // namespace velmar::testing
