/*
 * Keeps the program library keyed by id and turns its programs into summaries and JSON for the UI.
 * Registration takes the next id, summarizes the program and stores a copy, so summary and entry
 * share that id. The helpers that take a ProgramLibrary lock nothing themselves, while close_file
 * takes the library lock.
 */
#include "state.hpp"

#include <algorithm>

namespace velmar::commands {

AppState& app_state(const AppHandle& app) { return app.states().get<AppState>(); }

Json to_json(const PatchSummary& s) {
  // Keys come out in the order they are assigned here, and the tests compare the dumped text.
  Json j = Json::object();
  j["id"] = s.id;
  j["location"] = s.location ? Json(*s.location) : Json(nullptr);
  j["name"] = s.name;
  j["layerB"] = s.layerB;
  j["fingerprint"] = s.fingerprint;
  return j;
}

Json to_json(const std::vector<PatchSummary>& summaries) {
  // Starting from an array makes an empty list come out as [] and not null.
  Json j = Json::array();
  for (const auto& s : summaries) j.push_back(to_json(s));
  return j;
}

PatchSummary summarize_program(std::uint32_t id, const std::optional<Location>& location,
                               const Program& program) {
  PatchSummary s;
  s.id = id;
  if (location) s.location = core::fmt_location(*location);
  s.name = core::program_name(program);
  s.layerB = core::layer_b_name(program);
  s.fingerprint = core::compute_fingerprint(program);
  return s;
}

void drop_synth_entries_at(ProgramLibrary& library, const std::optional<Location>& location) {
  std::erase_if(library.entries, [&](const auto& kv) {
    return kv.second.origin == EntryOrigin::Synth && kv.second.location == location;
  });
}

PatchSummary register_program(ProgramLibrary& library, EntryOrigin origin,
                              std::optional<Location> location, Program program) {
  // Runs before the insert; afterwards it would remove the new entry too.
  if (origin == EntryOrigin::Synth) drop_synth_entries_at(library, location);
  const std::uint32_t id = library.next_id;
  library.next_id = id + 1;  // unsigned: wraps
  PatchSummary summary = summarize_program(id, location, program);
  // After the counter wraps, the id may still be present. Assigning replaces that entry, where a
  // plain insert would keep the old program under the new summary.
  library.entries.insert_or_assign(
      id, LibraryEntry{std::make_unique<Program>(program), location, origin});
  return summary;
}

std::vector<PatchSummary> register_synth_reads(ProgramLibrary& library,
                                               std::span<const SlotProgram> reads) {
  std::vector<PatchSummary> summaries;
  summaries.reserve(reads.size());
  for (const auto& r : reads) {
    summaries.push_back(register_program(library, EntryOrigin::Synth, r.slot, r.program));
  }
  return summaries;
}

void remove_file_entries(ProgramLibrary& library, std::span<const std::uint32_t> ids) {
  for (std::uint32_t id : ids) {
    // A repeated id finds nothing the second time and is passed over.
    auto it = library.entries.find(id);
    if (it != library.entries.end() && it->second.origin == EntryOrigin::File) {
      library.entries.erase(it);
    }
  }
}

void drop_file_entries(ProgramLibrary& library) {
  std::erase_if(library.entries,
                [](const auto& kv) { return kv.second.origin == EntryOrigin::File; });
}

Json close_file(AppState& state) {
  // The temporary guard holds the lock until the whole removal is done.
  drop_file_entries(*state.library.lock());
  return nullptr;
}

Json cancel(AppState& state) {
  state.cancel_flag.store(true);
  return nullptr;
}

}  // namespace velmar::commands
