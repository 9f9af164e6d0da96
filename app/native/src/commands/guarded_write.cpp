#include "guarded_write.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "connection_commands.hpp"
#include "file_io.hpp"
#include "write_marker.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/midi/requests.hpp"

namespace velmar::commands {

namespace {

// Counts one guarded write as running for as long as it lives.
class WriteUnderWay {
 public:
  explicit WriteUnderWay(AppState& state) : state_(state) { ++state_.writes_under_way; }
  ~WriteUnderWay() { --state_.writes_under_way; }
  WriteUnderWay(const WriteUnderWay&) = delete;
  WriteUnderWay& operator=(const WriteUnderWay&) = delete;

 private:
  AppState& state_;
};

}  // namespace

std::string with_restore_point(std::string_view text, std::string_view restore_point) {
  return fmt::format("{}. The previous contents are saved in {}", text, restore_point);
}

SlotPrograms collect_backup_map(const BackupList& backup) {
  SlotPrograms map;
  for (const auto& e : backup) map.insert_or_assign(e.slot, e.program);
  return map;
}

tl::expected<void, std::string> verify_slots(AppHandle& app, AppState& state,
                                             midi::MidiConnection& connection, const SlotSet& slots,
                                             const WriteItems& items,
                                             std::vector<std::string>& mismatches,
                                             std::vector<PatchSummary>& rows) {
  state.cancel_flag.store(false);
  std::vector<SlotProgram> reads;
  reads.reserve(slots.size());
  for (const auto& slot : slots) {
    if (state.cancel_flag.load()) break;
    auto read = midi::request_program(connection, slot.bank, slot.program);
    if (!read) return tl::make_unexpected(midi_failure(connection, read.error()));
    emit_progress(app, make_progress("Verifying", slot, *read, reads.size() + 1, slots.size()));
    for (const auto& item : items) {
      if (item.slot == slot && item.program.bytes() != read->bytes()) {
        mismatches.push_back(core::fmt_location(slot));
        break;
      }
    }
    reads.push_back({slot, std::move(*read)});
  }
  // A failed verification leaves the library as it was, so the rows the UI shows stay usable.
  if (mismatches.empty()) rows = register_synth_reads(*state.library.lock(), reads);
  return {};
}

tl::expected<WriteResult, std::string> guarded_write(const GuardedRequest& request) {
  AppHandle& app = request.app;
  AppState& state = request.state;
  const SlotSet& slots = request.slots;

  // Declared first so that the connection is unlocked last, after the working data is gone.
  auto session = open_device_session(state);
  if (!session) return tl::make_unexpected(session.error());
  midi::MidiConnection& connection = session->connection();
  // From the first backup read to the last read-back: nothing of it may be cut short.
  const WriteUnderWay under_way(state);

  state.cancel_flag.store(false);

  BackupList backup;
  backup.reserve(slots.size());
  for (const auto& slot : slots) {
    if (state.cancel_flag.load()) return tl::make_unexpected(std::string(CANCELLED_BEFORE_WRITING));
    auto read = midi::request_program(connection, slot.bank, slot.program);
    if (!read) return tl::make_unexpected(midi_failure(connection, read.error()));
    emit_progress(app, make_progress("Backing up", slot, *read, backup.size() + 1, slots.size()));
    backup.push_back({slot, std::move(*read)});
  }

  auto folder = backups_folder(app);
  if (!folder) return tl::make_unexpected(folder.error());
  std::vector<core::SysexMessage> messages;
  messages.reserve(backup.size());
  for (const auto& e : backup) {
    messages.push_back(core::ProgramDump{e.slot.bank, e.slot.program, e.program});
  }
  // Complete on disk before anything is sent; a failure here stops the operation.
  auto written_point = write_restore_point(*folder, request.kind.prefix, messages);
  if (!written_point) return tl::make_unexpected(written_point.error());
  messages.clear();
  const std::string backup_path = display_path(*written_point);

  const SlotPrograms backup_map = collect_backup_map(backup);
  auto items = request.rule(backup, backup_map);
  if (!items) return tl::make_unexpected(with_restore_point(items.error(), backup_path));

  // Noticed at the next start when this run never ends; removed on every way out from here on.
  UnfinishedWrite unfinished{backup_path, {}};
  for (const auto& slot : slots) unfinished.slots.push_back(core::fmt_location(slot));
  WriteMarker marker(app, unfinished);
  // From here on a failure may have changed slots: it names the restore point, and the note
  // keeps it should the program be leaving without showing it.
  const auto failed = [&](const std::string& failure) {
    marker.failed(failure);
    return tl::make_unexpected(with_restore_point(failure, backup_path));
  };

  // No look at the cancel flag while writing: a half-written set is worse than a finished one.
  std::uint64_t sent = 0;
  for (const auto& item : *items) {
    auto w = midi::write_program(connection, item.slot.bank, item.slot.program, item.program,
                                 WRITE_PAUSE);
    if (!w) return failed(midi_failure(connection, w.error()));
    ++sent;
    emit_progress(app, make_progress(request.verb, item.slot, item.program, sent, items->size()));
  }

  std::vector<std::string> mismatches;
  std::vector<PatchSummary> rows;
  auto verified = verify_slots(app, state, connection, slots, *items, mismatches, rows);
  if (!verified) return failed(verified.error());

  if (!mismatches.empty()) {
    return failed(fmt::format("Verification failed for {}", fmt::join(mismatches, ", ")));
  }
  return WriteResult{backup_path, std::move(rows)};
}

}  // namespace velmar::commands
