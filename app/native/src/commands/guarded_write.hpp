#pragma once
// The one routine through which every operation overwrites User slots: back the slots up as a
// restore point, write the new programs with a pause after each, read every slot back, compare
// and register what was read.

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "frame.hpp"
#include "restore_points.hpp"
#include "state.hpp"
#include "syx_files.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::commands {

// The pause after every program dump, the last one included (150 ms).
using midi::WRITE_PAUSE;

inline constexpr std::string_view CANCELLED_BEFORE_WRITING =
    "Cancelled before anything was written";

// Slots in bank, then program order, without duplicates.
using SlotSet = std::set<Location>;

// What the backup phase read, one entry per slot of the set, in set order.
using BackupList = std::vector<SlotProgram>;
// What the write phase sends, one item per slot of the set, in set order.
using WriteItems = std::vector<SlotProgram>;

// Turns what was read in the backup phase into the write items.
using ItemRule =
    std::function<tl::expected<WriteItems, std::string>(const BackupList&, const SlotPrograms&)>;

struct GuardedRequest {
  AppHandle& app;
  AppState& state;
  SlotSet slots;  // User slots only; the callers refuse Factory slots first
  ItemRule rule;
  std::string_view verb;  // names the write phase in progress labels
  BackupKind kind;
};

// Holds the connection for the whole run, and counts itself in `writes_under_way` from the
// backup phase to the end of the read-back. Fails with NOT_CONNECTED, CANCELLED_BEFORE_WRITING,
// the MIDI or file error's text, or "Verification failed for <slots>. The previous contents are
// saved in <path>". Every failure after the restore point exists names the restore point the
// same way, so the user always learns where the previous contents are.
tl::expected<WriteResult, std::string> guarded_write(const GuardedRequest& request);

// The read-back phase: clears the cancel flag, then for each slot (until a cancel) reads it,
// reports it and notes a difference from its write item in `mismatches`. When no slot differs,
// what was read is registered as Synth entries in `rows` at the end; a MIDI failure (its text)
// or a difference leaves the library as it was.
tl::expected<void, std::string> verify_slots(AppHandle& app, AppState& state,
                                             midi::MidiConnection& connection, const SlotSet& slots,
                                             const WriteItems& items,
                                             std::vector<std::string>& mismatches,
                                             std::vector<PatchSummary>& rows);

SlotPrograms collect_backup_map(const BackupList& backup);

// "<text>. The previous contents are saved in <path>"
std::string with_restore_point(std::string_view text, std::string_view restore_point);

}  // namespace velmar::commands
