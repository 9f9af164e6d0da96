#pragma once
// The seven operations that overwrite User slots. Each body checks its request completely
// before anything touches the instrument, builds the slot set and the item rule, and hands
// them to guarded_write.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "app_handle.hpp"
#include "args.hpp"
#include "frame.hpp"
#include "guarded_write.hpp"
#include "invocation.hpp"
#include "state.hpp"
#include "syx_files.hpp"

namespace velmar::commands {

// destination -> source; after check_moves its keys and values are the same set.
using MoveMap = std::map<Location, Location>;
// Symmetric: a -> b exactly when b -> a.
using PartnerMap = std::map<Location, Location>;
using RenameMap = std::map<Location, std::string>;

// "<slot> is in a Factory bank, which is read-only"
std::string factory_text(Location slot);

tl::expected<MoveMap, std::string> check_moves(std::span<const args::TextPair> moves);
tl::expected<PartnerMap, std::string> check_swaps(std::span<const args::TextPair> pairs);
// The same programs without those of the Factory banks.
SlotPrograms keep_user_slots(SlotPrograms programs);

// Item rules: what each slot of the set receives.
ItemRule write_request_item(SlotPrograms writes);
ItemRule move_write_item(MoveMap moves);
ItemRule swap_write_item(PartnerMap partners);
ItemRule collect_init_writes(Program init_template);
ItemRule collect_layer_b_writes(Program source);
ItemRule rename_write_item(RenameMap names);
ItemRule restore_write_item(SlotPrograms programs);

// The guarded routine bound to each operation's verb, kind and rule.
using Guarded = tl::expected<WriteResult, std::string>;
Guarded guarded_write_slots(AppHandle& app, SlotSet slots, SlotPrograms writes);
Guarded guarded_move(AppHandle& app, SlotSet slots, MoveMap moves);
Guarded guarded_swap(AppHandle& app, SlotSet slots, PartnerMap partners);
Guarded guarded_init(AppHandle& app, SlotSet slots, Program init_template);
Guarded guarded_layer_b(AppHandle& app, SlotSet slots, Program source);
Guarded guarded_rename(AppHandle& app, SlotSet slots, RenameMap names);
Guarded guarded_restore(AppHandle& app, SlotSet slots, SlotPrograms programs);

// The blocking bodies.
Guarded write_programs_blocking(AppHandle& app, std::span<const WriteRequest> writes);
Guarded move_programs_blocking(AppHandle& app, std::span<const args::TextPair> moves);
Guarded swap_programs_blocking(AppHandle& app, std::span<const args::TextPair> pairs);
Guarded init_programs_blocking(AppHandle& app, std::span<const std::string> locations);
Guarded copy_to_layer_b_blocking(AppHandle& app, std::uint32_t id, std::string_view target);
// File-list entries take their new names only once the instrument part has succeeded (or when
// there is none), so a failed call leaves the file list as the UI shows it.
tl::expected<RenameResult, std::string> rename_programs_blocking(
    AppHandle& app, std::span<const RenameRequest> renames);
Guarded restore_blocking(AppHandle& app, std::string_view path);

// The device commands as the dispatcher starts them: the arguments are read from the
// invocation (an argument error answers at once), then the body runs on the blocking pool and
// its outcome goes to the invocation's responder.
void write_programs_command(AppHandlePtr app, Invocation invocation);
void move_programs_command(AppHandlePtr app, Invocation invocation);
void swap_programs_command(AppHandlePtr app, Invocation invocation);
void init_programs_command(AppHandlePtr app, Invocation invocation);
void copy_to_layer_b_command(AppHandlePtr app, Invocation invocation);
void rename_programs_command(AppHandlePtr app, Invocation invocation);
void restore_command(AppHandlePtr app, Invocation invocation);

}  // namespace velmar::commands
