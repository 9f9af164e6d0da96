#pragma once
// Reading instrument slots into the program library, with progress and cancel.

#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "frame.hpp"
#include "invocation.hpp"
#include "state.hpp"
#include "velmar/core/selection.hpp"

namespace velmar::commands {

// The read loop: holds the connection for the whole read and emits "Reading <slot> <name>" per
// slot. A set cancel flag before a slot ends the read with `complete` false. The slots read are
// registered as instrument entries when the loop ends, a cancelled loop included; the first MIDI
// failure fails the whole read and leaves the library as it was.
tl::expected<ReadResult, std::string> read_slots(AppState& state, AppHandle& app,
                                                 const core::Selection& selection);

// Parses the selection (its error text, before the connection is looked at), then read_slots.
tl::expected<ReadResult, std::string> read_programs_blocking(AppHandle& app,
                                                             std::string_view selection);

// Device command: "selection" (text); answers ReadResult.
void read_programs_command(AppHandlePtr app, Invocation invocation);

}  // namespace velmar::commands
