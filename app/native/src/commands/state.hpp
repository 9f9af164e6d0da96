#pragma once
// The shared state of the librarian commands: the program library, the pending audition note,
// the MIDI connection, the audition counter and the cancel flag.
//
// Lock order: `connection` first, then `pending_note` or `library`. Nothing takes `connection`
// while it holds one of the other two.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_handle.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"
#include "velmar/midi/connection.hpp"
#include "velmar/midi/port_lister.hpp"

namespace velmar::commands {

using core::Location;
using core::Program;

// A value that is only reachable while its mutex is held.
template <class T>
class Locked {
 public:
  class Guard {
   public:
    Guard(std::mutex& m, T& value) : lock_(m), value_(&value) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guard lock() { return Guard(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

enum class EntryOrigin : std::uint8_t {
  Synth = 0,  // read from the instrument, or read back after a write
  File = 1,   // an entry of the file list
};

struct LibraryEntry {
  std::unique_ptr<Program> program;  // never null
  std::optional<Location> location;
  EntryOrigin origin = EntryOrigin::File;
};

struct ProgramLibrary {
  std::unordered_map<std::uint32_t, LibraryEntry> entries;
  std::uint32_t next_id = 0;  // wraps modulo 2^32
};

struct PendingNote {
  std::uint64_t generation = 0;
  std::uint8_t channel = 1;
  std::uint8_t note = 60;
};

// What the UI sees of one program.
struct PatchSummary {
  std::uint32_t id = 0;
  std::optional<std::string> location;  // "U1:05", or none
  std::string name;
  std::string layerB;
  std::string fingerprint;

  bool operator==(const PatchSummary&) const = default;
};

struct AppState {
  // The MIDI port library the connection commands list and open ports through: RtMidi in the
  // product, an in-process fake in tests. It outlives the state.
  explicit AppState(midi::PortLibrary& port_library) : ports(port_library) {}

  midi::PortLibrary& ports;
  // Lists the ports for `list_ports` through objects it keeps, so that the UI's poll stays cheap.
  midi::PortLister port_lister{ports};
  Locked<ProgramLibrary> library;
  Locked<std::optional<PendingNote>> pending_note;
  Locked<std::optional<midi::MidiConnection>> connection;
  std::atomic<std::uint64_t> audition_generation{0};
  std::atomic<bool> cancel_flag{false};
  // Guarded writes running now (guarded_write): a termination signal lets them finish first.
  std::atomic<unsigned> writes_under_way{0};
  // A termination signal came: the program leaves once they have ended (leave_after_writes).
  std::atomic<bool> leaving{false};
};

// The registered AppState; a missing one is a broken invariant (the shell registers it first).
AppState& app_state(const AppHandle& app);

// {"id":..,"location":"U1:05" or null,"name":..,"layerB":..,"fingerprint":..}
Json to_json(const PatchSummary& summary);
Json to_json(const std::vector<PatchSummary>& summaries);

PatchSummary summarize_program(std::uint32_t id, const std::optional<Location>& location,
                               const Program& program);

// Adds a program under the next id; a Synth entry first replaces every Synth entry at its
// location. The caller holds the library lock.
PatchSummary register_program(ProgramLibrary& library, EntryOrigin origin,
                              std::optional<Location> location, Program program);

// One program read from an instrument slot.
struct SlotProgram {
  Location slot;
  Program program;
};

// Registers what one read loop brought back, in order, as Synth entries (each replacing the
// Synth entries at its slot) and answers their summaries. The loops call it only once they
// have ended without a failure, so a failed loop never takes away an id the UI still shows.
// The caller holds the library lock.
std::vector<PatchSummary> register_synth_reads(ProgramLibrary& library,
                                               std::span<const SlotProgram> reads);

// Removes every Synth entry at `location` (two absent locations are equal).
void drop_synth_entries_at(ProgramLibrary& library, const std::optional<Location>& location);

// Removes the File entries among `ids`; Synth entries and unknown ids are passed over.
void remove_file_entries(ProgramLibrary& library, std::span<const std::uint32_t> ids);

// Removes every File entry.
void drop_file_entries(ProgramLibrary& library);

// Commands `close_file` and `cancel`: both answer null and never fail.
Json close_file(AppState& state);
Json cancel(AppState& state);

// Sends Note Off for the note an audition left sounding and forgets it; a failed send is dropped.
// The caller holds the connection lock and passes the stored connection.
void release_pending_note(AppState& state, midi::MidiConnection& connection);

}  // namespace velmar::commands
