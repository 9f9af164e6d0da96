/*
 * Turns requests to change slots into guarded writes. A command function reads its arguments and
 * starts a body on the blocking pool; the body validates the request, builds a slot set and
 * usually a map from slot to data, and passes both to a bound form, which wraps the data in an
 * item rule for guarded_write. The rule later receives the backup of the slots and derives what to
 * write from it. Map-based rules look slots up with at(), so the set must match the map's keys.
 * The library lock is held only while entries are read or renamed, not during a guarded write.
 */
#include "overwrite_ops.hpp"

#include <set>
#include <utility>

#include <fmt/format.h>

#include "file_io.hpp"
#include "init_template.hpp"
#include "restore_points.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"

namespace velmar::commands {

namespace {

using Failure = tl::unexpected<std::string>;

// The result converts to tl::expected of any value type with a string error, so functions with
// different results can share it.
Failure fail(std::string text) { return tl::make_unexpected(std::move(text)); }

// Accepts Factory slots too; a caller that means to write must check the bank itself or use
// parse_user_slot.
tl::expected<Location, std::string> parse_slot(std::string_view text) {
  auto loc = core::parse_location(text);
  if (!loc) return fail(loc.error().message());
  return *loc;
}

// A slot that may be overwritten: it parses and lies in a User bank.
tl::expected<Location, std::string> parse_user_slot(std::string_view text) {
  auto loc = parse_slot(text);
  // The bank is looked at only after a successful parse; a parse error falls through and is
  // returned unchanged.
  if (loc && core::is_factory_bank(loc->bank)) return fail(factory_text(*loc));
  return loc;
}

// Deriving the slot set from the map that the rule will own keeps the two in step, so the rule's
// at() finds each slot of the set.
template <class Map>
SlotSet keys_of(const Map& map) {
  SlotSet out;
  for (const auto& kv : map) out.insert(kv.first);
  return out;
}

// One item per backup entry, in its order, from `make` applied to the entry.
template <class Make>
ItemRule per_slot(Make make) {
  // The closure owns `make`, since the rule is called after the function that built it has
  // returned.
  return [make = std::move(make)](
             const BackupList& backup,
             const SlotPrograms& backup_map) -> tl::expected<WriteItems, std::string> {
    WriteItems items;
    items.reserve(backup.size());
    for (const auto& entry : backup) {
      tl::expected<Program, std::string> program = make(entry, backup_map);
      // One failing entry discards the items built so far, so a rule yields a complete list or
      // none.
      if (!program) return fail(std::move(program.error()));
      items.push_back({entry.slot, std::move(*program)});
    }
    return items;
  };
}

// The bound forms meet here, so they differ only in rule, verb and kind.
Guarded run_guarded(AppHandle& app, SlotSet slots, ItemRule rule, std::string_view verb,
                    const BackupKind& kind) {
  return guarded_write(
      GuardedRequest{app, app_state(app), std::move(slots), std::move(rule), verb, kind});
}

// Starts a body on the blocking pool; the closure owns the handle and the arguments.
template <class Body>
void start(const AppHandlePtr& app, const Invocation& invocation, Body body) {
  // The conversion to a JSON answer also happens inside the job, which lets bodies return
  // different result types.
  run_blocking(*app, invocation.responder,
               [app, body = std::move(body)]() -> Answer { return to_answer(body(*app)); });
}

}  // namespace

std::string factory_text(Location slot) {
  return fmt::format("{} is in a Factory bank, which is read-only", core::fmt_location(slot));
}

// Checks the moves one by one, then the set as a whole. The map is keyed by destination because
// the rule later asks, for each slot written, where its program comes from.
tl::expected<MoveMap, std::string> check_moves(std::span<const args::TextPair> moves) {
  MoveMap map;
  std::set<Location> sources;
  for (const auto& [from_text, to_text] : moves) {
    auto from = parse_slot(from_text);
    if (!from) return fail(from.error());
    auto to = parse_slot(to_text);
    if (!to) return fail(to.error());
    if (core::is_factory_bank(from->bank)) return fail(factory_text(*from));
    if (core::is_factory_bank(to->bank)) return fail(factory_text(*to));
    // `sources` exists to catch a slot moved twice; the map can't show that, as it holds sources
    // only as values.
    if (!sources.insert(*from).second) {
      return fail(fmt::format("{} can only be moved to one slot", core::fmt_location(*from)));
    }
    // emplace refuses a key that is already there, which reveals a second move to the same
    // destination.
    if (!map.emplace(*to, *from).second) {
      return fail(fmt::format("Several patches would be moved to {}", core::fmt_location(*to)));
    }
  }
  if (map.empty()) return fail("Nothing to move");
  // Both sides are free of duplicates by now, so equal sets mean the programs only change places.
  // Moving X to Y and Y to X gives {X, Y} on both sides and passes; X to Y alone gives {Y} against
  // {X} and fails, because Y's program would be lost.
  if (keys_of(map) != sources) {
    return fail("Those moves would overwrite patches that aren't moved anywhere");
  }
  return map;
}

// Stores each pair in both directions, so the rule finds the partner from either slot and the keys
// are exactly the slots to write.
tl::expected<PartnerMap, std::string> check_swaps(std::span<const args::TextPair> pairs) {
  PartnerMap map;
  auto taken = [&](Location s) {
    return fmt::format("{} can only take part in one swap at a time", core::fmt_location(s));
  };
  for (const auto& [a_text, b_text] : pairs) {
    auto a = parse_slot(a_text);
    if (!a) return fail(a.error());
    auto b = parse_slot(b_text);
    if (!b) return fail(b.error());
    if (core::is_factory_bank(a->bank)) return fail(factory_text(*a));
    // The map holds both ends of the earlier pairs, so after X with Y, a pair Y with Z is refused
    // because of Y.
    if (map.contains(*a)) return fail(taken(*a));
    if (core::is_factory_bank(b->bank)) return fail(factory_text(*b));
    if (map.contains(*b)) return fail(taken(*b));
    // The lookups above can't catch this, since neither end of the current pair has been inserted
    // yet.
    if (*a == *b) {
      return fail(fmt::format("{} can't be swapped with itself", core::fmt_location(*a)));
    }
    map.emplace(*a, *b);
    map.emplace(*b, *a);
  }
  if (map.empty()) return fail("Nothing to swap");
  return map;
}

// Works on its own copy of the map, so a caller that still needs the Factory programs can pass the
// map without moving it.
SlotPrograms keep_user_slots(SlotPrograms programs) {
  std::erase_if(programs, [](const auto& kv) { return core::is_factory_bank(kv.first.bank); });
  return programs;
}

// ---- item rules ----

ItemRule write_request_item(SlotPrograms writes) {
  // The backup plays no part here: the slot receives the requested program whatever it held. at()
  // throws for a slot without an entry, so the slot set must come from the keys of `writes`.
  return per_slot([writes = std::move(writes)](const SlotProgram& e, const SlotPrograms&)
                      -> tl::expected<Program, std::string> { return writes.at(e.slot); });
}

// Takes the source's program from the backup, not from the instrument, so the order of writing
// doesn't matter: with X and Y trading places, Y still gets X's old program after X has been
// overwritten. The backup must therefore cover the sources too, which holds because check_moves
// makes them the same slots as the destinations.
ItemRule move_write_item(MoveMap moves) {
  return per_slot(
      [moves = std::move(moves)](const SlotProgram& e,
                                 const SlotPrograms& backup) -> tl::expected<Program, std::string> {
        return backup.at(moves.at(e.slot));
      });
}

// Relies on the backup like a move does; the symmetric map ensures that a slot's partner is in the
// slot set as well.
ItemRule swap_write_item(PartnerMap partners) {
  return per_slot(
      [partners = std::move(partners)](
          const SlotProgram& e, const SlotPrograms& backup) -> tl::expected<Program, std::string> {
        return backup.at(partners.at(e.slot));
      });
}

// Each slot gets its own copy of one program, so this rule needs no map and works with any slot
// set.
ItemRule collect_init_writes(Program init_template) {
  return per_slot([t = std::move(init_template)](
                      const SlotProgram&,
                      const SlotPrograms&) -> tl::expected<Program, std::string> { return t; });
}

ItemRule collect_layer_b_writes(Program source) {
  return per_slot(
      [source = std::move(source)](const SlotProgram& e,
                                   const SlotPrograms&) -> tl::expected<Program, std::string> {
        // The slot's own backed-up program goes in first and the copied patch second, so the
        // result differs from slot to slot.
        return core::combine_layers(e.program, source);
      });
}

ItemRule rename_write_item(RenameMap names) {
  return per_slot(
      [names = std::move(names)](const SlotProgram& e,
                                 const SlotPrograms&) -> tl::expected<Program, std::string> {
        // Edits a copy of the backed-up program, so only what set_program_name changes will differ
        // from the slot's present content.
        Program renamed = e.program;
        auto set = core::set_program_name(renamed, names.at(e.slot));
        // A name that is refused fails the whole rule, not just this slot.
        if (!set) return fail(set.error().message());
        return renamed;
      });
}

// Writes the programs of the file as they are; the backup passed in is that of the present
// content, not the one being restored.
ItemRule restore_write_item(SlotPrograms programs) {
  return per_slot([programs = std::move(programs)](const SlotProgram& e, const SlotPrograms&)
                      -> tl::expected<Program, std::string> { return programs.at(e.slot); });
}

// ---- bound forms ----

Guarded guarded_write_slots(AppHandle& app, SlotSet slots, SlotPrograms writes) {
  // The map moves into the rule here, which is why callers work out the slot set beforehand.
  return run_guarded(app, std::move(slots), write_request_item(std::move(writes)), "Writing",
                     KIND_WRITE);
}
Guarded guarded_move(AppHandle& app, SlotSet slots, MoveMap moves) {
  return run_guarded(app, std::move(slots), move_write_item(std::move(moves)), "Moving", KIND_MOVE);
}
Guarded guarded_swap(AppHandle& app, SlotSet slots, PartnerMap partners) {
  return run_guarded(app, std::move(slots), swap_write_item(std::move(partners)), "Swapping",
                     KIND_SWAP);
}
Guarded guarded_init(AppHandle& app, SlotSet slots, Program init_template) {
  return run_guarded(app, std::move(slots), collect_init_writes(std::move(init_template)),
                     "Initializing", KIND_INIT);
}
Guarded guarded_layer_b(AppHandle& app, SlotSet slots, Program source) {
  return run_guarded(app, std::move(slots), collect_layer_b_writes(std::move(source)),
                     "Writing Layer B of", KIND_LAYER_B);
}
Guarded guarded_rename(AppHandle& app, SlotSet slots, RenameMap names) {
  return run_guarded(app, std::move(slots), rename_write_item(std::move(names)), "Renaming",
                     KIND_RENAME);
}
Guarded guarded_restore(AppHandle& app, SlotSet slots, SlotPrograms programs) {
  return run_guarded(app, std::move(slots), restore_write_item(std::move(programs)), "Restoring",
                     KIND_RESTORE);
}

// ---- bodies ----

Guarded write_programs_blocking(AppHandle& app, std::span<const WriteRequest> writes) {
  SlotPrograms programs;
  {
    // Programs are copied out under the lock, so the slow instrument work below can run without
    // blocking other users of the library.
    auto library = app_state(app).library.lock();
    for (const auto& request : writes) {
      auto target = parse_user_slot(request.target);
      if (!target) return fail(target.error());
      auto it = library->entries.find(request.id);
      if (it == library->entries.end()) return fail(unknown_patch_id(request.id));
      // A second request for a slot replaces the first without complaint; the size check after the
      // block finds it.
      programs.insert_or_assign(*target, *it->second.program);
    }
  }
  // Three requests that name two distinct slots leave two entries, and 2 < 3 is refused. An empty
  // request gives 0 < 0 and goes on with no slots.
  if (programs.size() < writes.size()) {
    return fail("Several patches would be written to the same slot");
  }
  // Must come before the next statement, which moves the map away.
  SlotSet slots = keys_of(programs);
  return guarded_write_slots(app, std::move(slots), std::move(programs));
}

Guarded move_programs_blocking(AppHandle& app, std::span<const args::TextPair> moves) {
  auto map = check_moves(moves);
  if (!map) return fail(map.error());
  // check_moves has made the destinations equal to the sources, so the keys alone name each slot
  // involved.
  SlotSet slots = keys_of(*map);
  return guarded_move(app, std::move(slots), std::move(*map));
}

Guarded swap_programs_blocking(AppHandle& app, std::span<const args::TextPair> pairs) {
  auto map = check_swaps(pairs);
  if (!map) return fail(map.error());
  SlotSet slots = keys_of(*map);
  return guarded_swap(app, std::move(slots), std::move(*map));
}

Guarded init_programs_blocking(AppHandle& app, std::span<const std::string> locations) {
  // The template is looked up before the locations are parsed, so a missing template is reported
  // first.
  auto loaded = load_init_template(app);
  if (!loaded) return fail(loaded.error());
  if (!*loaded) return fail("No init template has been captured yet");
  // The new name goes on this copy; the template file keeps the name it was captured with.
  Program init_template = **loaded;
  if (auto named = core::set_program_name(init_template, "Init Patch"); !named) {
    return fail(named.error().message());
  }
  SlotSet slots;
  for (const auto& text : locations) {
    auto slot = parse_user_slot(text);
    if (!slot) return fail(slot.error());
    // A location listed twice collapses into one entry and is written once, whereas write_programs
    // refuses repeated targets.
    slots.insert(*slot);
  }
  return guarded_init(app, std::move(slots), std::move(init_template));
}

Guarded copy_to_layer_b_blocking(AppHandle& app, std::uint32_t id, std::string_view target) {
  Program source;
  {
    auto library = app_state(app).library.lock();
    auto it = library->entries.find(id);
    if (it == library->entries.end()) return fail(unknown_patch_id(id));
    // Copies the program itself, not the pointer to it, so later changes to the entry don't reach
    // this write.
    source = *it->second.program;
  }
  auto slot = parse_user_slot(target);
  if (!slot) return fail(slot.error());
  // The set has a single slot, and the rule needs no map because it works from that slot's backup
  // entry.
  return guarded_layer_b(app, SlotSet{*slot}, std::move(source));
}

namespace {

// Names the entry by id instead of holding a pointer, because the library is unlocked during the
// instrument write and the entry may be gone afterwards.
struct ListRename {
  std::uint32_t id;
  std::string name;
};

// Renames the File entries in request order; an entry removed from the list meanwhile is
// passed over.
std::vector<PatchSummary> apply_list_renames(ProgramLibrary& library,
                                             const std::vector<ListRename>& renames) {
  // The caller must hold the library lock. An id listed twice produces two rows, and the later
  // name stays.
  std::vector<PatchSummary> rows;
  for (const auto& r : renames) {
    auto it = library.entries.find(r.id);
    if (it == library.entries.end()) continue;
    // Validated before; cannot fail.
    (void)core::set_program_name(*it->second.program, r.name);
    rows.push_back(summarize_program(r.id, it->second.location, *it->second.program));
  }
  return rows;
}

}  // namespace

// Sorts the requests into list renames and slot renames under one lock. Without slot renames the
// list is changed at once; otherwise the lock is dropped for the guarded write and taken again for
// the list.
tl::expected<RenameResult, std::string> rename_programs_blocking(
    AppHandle& app, std::span<const RenameRequest> renames) {
  AppState& state = app_state(app);
  std::vector<ListRename> list_renames;
  RenameMap slot_names;
  {
    auto library = state.library.lock();
    for (const auto& request : renames) {
      // Each name is checked before anything is renamed, which is what lets apply_list_renames
      // ignore the result of setting it.
      if (auto valid = core::validate_name(request.name); !valid) {
        return fail(valid.error().message());
      }
      auto it = library->entries.find(request.id);
      if (it == library->entries.end()) return fail(unknown_patch_id(request.id));
      const LibraryEntry& entry = it->second;
      // An entry from a file is renamed in the list even if it carries a location, and so is any
      // entry without one, as there is no slot to write.
      if (entry.origin == EntryOrigin::File || !entry.location) {
        list_renames.push_back({request.id, request.name});
        continue;
      }
      if (core::is_factory_bank(entry.location->bank)) {
        return fail(fmt::format("{}. Copy the patch to a User slot to rename it.",
                                factory_text(*entry.location)));
      }
      // If two entries share a location, the later request's name wins.
      slot_names.insert_or_assign(*entry.location, request.name);
    }
    // The lock from the checks is still held, so the entries found above can't have disappeared.
    // There is no backup path because no slot is written; an empty request ends here too, with no
    // rows.
    if (slot_names.empty()) {
      return RenameResult{std::nullopt, apply_list_renames(*library, list_renames)};
    }
  }

  SlotSet slots = keys_of(slot_names);
  auto written = guarded_rename(app, std::move(slots), std::move(slot_names));
  if (!written) return fail(written.error());

  RenameResult result{written->backupPath, {}};
  // The temporary lock lasts until the end of the statement and so covers the whole call.
  result.patches = apply_list_renames(*state.library.lock(), list_renames);
  // List rows come before slot rows, so the order may differ from the request: a slot rename
  // followed by a file rename is answered file first.
  result.patches.insert(result.patches.end(), written->written.begin(), written->written.end());
  return result;
}

Guarded restore_blocking(AppHandle& app, std::string_view path) {
  auto canonical = check_restore_point_path(app, path);
  if (!canonical) return fail(canonical.error());
  // Reads the path that the check returned, not the text from the request, so the file opened is
  // the one that was checked.
  auto programs = read_syx_programs(*canonical);
  if (!programs) return fail(programs.error());
  SlotPrograms user = keep_user_slots(std::move(*programs));
  // A file with nothing but Factory programs is empty after the filter and stops here, before the
  // instrument is involved.
  if (user.empty()) return fail("This restore point holds no User programs");
  SlotSet slots = keys_of(user);
  return guarded_restore(app, std::move(slots), std::move(user));
}

// ---- command functions ----

void write_programs_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("write_programs", invocation.args);
  auto writes = r.get<std::vector<WriteRequest>>("writes");
  if (!writes) return invocation.responder.reject(writes.error());
  // The closure owns the vector, and the body only sees a span of it, which stays valid while the
  // closure runs.
  start(app, invocation,
        [writes = std::move(*writes)](AppHandle& a) { return write_programs_blocking(a, writes); });
}

void move_programs_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("move_programs", invocation.args);
  auto moves = r.get<std::vector<args::TextPair>>("moves");
  if (!moves) return invocation.responder.reject(moves.error());
  start(app, invocation,
        [moves = std::move(*moves)](AppHandle& a) { return move_programs_blocking(a, moves); });
}

void swap_programs_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("swap_programs", invocation.args);
  auto pairs = r.get<std::vector<args::TextPair>>("pairs");
  if (!pairs) return invocation.responder.reject(pairs.error());
  start(app, invocation,
        [pairs = std::move(*pairs)](AppHandle& a) { return swap_programs_blocking(a, pairs); });
}

void init_programs_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("init_programs", invocation.args);
  // The locations stay plain text here; a malformed one is reported later by the body, not as an
  // argument error.
  auto locations = r.get<std::vector<std::string>>("locations");
  if (!locations) return invocation.responder.reject(locations.error());
  start(app, invocation, [locations = std::move(*locations)](AppHandle& a) {
    return init_programs_blocking(a, locations);
  });
}

void copy_to_layer_b_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("copy_to_layer_b", invocation.args);
  auto id = r.get<std::uint32_t>("id");
  if (!id) return invocation.responder.reject(id.error());
  auto target = r.get<std::string>("target");
  if (!target) return invocation.responder.reject(target.error());
  // The body takes the target as a string_view into the string this closure owns.
  start(app, invocation, [id = *id, target = std::move(*target)](AppHandle& a) {
    return copy_to_layer_b_blocking(a, id, target);
  });
}

void rename_programs_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("rename_programs", invocation.args);
  auto renames = r.get<std::vector<RenameRequest>>("renames");
  if (!renames) return invocation.responder.reject(renames.error());
  start(app, invocation, [renames = std::move(*renames)](AppHandle& a) {
    return rename_programs_blocking(a, renames);
  });
}

void restore_command(AppHandlePtr app, Invocation invocation) {
  args::ArgReader r("restore", invocation.args);
  // Only the type of the argument is settled here; whether the path names a restore point is
  // decided in the body.
  auto path = r.get<std::string>("path");
  if (!path) return invocation.responder.reject(path.error());
  start(app, invocation,
        [path = std::move(*path)](AppHandle& a) { return restore_blocking(a, path); });
}

}  // namespace velmar::commands
