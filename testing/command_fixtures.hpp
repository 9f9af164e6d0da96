#pragma once
// Shared fixtures of the command tests: programs with chosen names, .syx bytes, an application
// double with a registered AppState (optionally connected to the simulated instrument), and a way
// to call a device command and wait for its answer.

#include <chrono>
#include <filesystem>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "audition.hpp"
#include "fake_app_handle.hpp"
#include "fake_port_library.hpp"
#include "file_list.hpp"
#include "guarded_write.hpp"
#include "invocation.hpp"
#include "overwrite_ops.hpp"
#include "settings.hpp"
#include "simulated_prophet.hpp"
#include "state.hpp"
#include "syx_files.hpp"
#include "temp_dir.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/midi/connection.hpp"

namespace velmar::commands::testing {

// Varied sound bytes (all byte values occur) with the given names, space-padded.
inline core::Program make_program(std::uint32_t seed, std::string_view name,
                                  std::string_view layer_b = "") {
  core::Program p;
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : p.bytes()) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 3);
  }
  for (std::size_t i = 0; i < core::NAME_LENGTH; ++i) {
    p[core::LAYER_A_NAME_OFFSET + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0x20;
    p[core::LAYER_B_NAME_OFFSET + i] =
        i < layer_b.size() ? static_cast<std::uint8_t>(layer_b[i]) : 0x20;
  }
  return p;
}

inline std::string encoded(const core::SysexMessage& m) {
  auto bytes = core::encode_message(m);
  return std::string(bytes.begin(), bytes.end());
}

// A location from its text, such as "U1:01".
inline Location loc(std::string_view text) { return core::parse_location(text).value(); }

inline core::SysexMessage program_dump(std::uint8_t bank, std::uint8_t program,
                                       const core::Program& p) {
  return core::ProgramDump{bank, program, p};
}

// An instrument that answers no request.
inline velmar::testing::SimulatorFaults silent() {
  velmar::testing::SimulatorFaults faults;
  faults.silence = velmar::testing::Silence::Always;
  return faults;
}

// The application double with a hook that runs after each recorded event, on the emitting
// thread (set it before starting a command).
class TestAppHandle : public velmar::testing::FakeAppHandle {
 public:
  std::function<void(std::string_view, const Json&)> on_emit;
  // Runs on the asking thread each time the data folder is asked for.
  std::function<void()> on_data_dir;

  tl::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    auto r = FakeAppHandle::emit(event, payload);
    if (on_emit) on_emit(event, payload);
    return r;
  }
  tl::expected<std::filesystem::path, std::string> app_data_dir() const override {
    if (on_data_dir) on_data_dir();
    return FakeAppHandle::app_data_dir();
  }
};

// An on_emit hook that hands each `progress` payload to `hook`, on the thread of the operation,
// so a test can act at an exact point of a run.
inline std::function<void(std::string_view, const Json&)> on_progress(
    std::function<void(const Json&)> hook) {
  return [hook = std::move(hook)](std::string_view event, const Json& payload) {
    if (event == "progress") hook(payload);
  };
}

// An application double with a fresh AppState registered, as the shell does at start-up, whose
// MIDI ports ("Prophet 12" in and out) lead to a simulated instrument.
struct AppFixture {
  velmar::testing::SimulatedProphet synth;
  velmar::testing::FakePortLibrary ports{synth};
  std::shared_ptr<TestAppHandle> app = std::make_shared<TestAppHandle>();
  std::shared_ptr<AppState> state_ptr = std::make_shared<AppState>(ports);

  AppFixture() { app->states().manage<AppState>(state_ptr); }
  // The connection closes before the instrument and its ports go away.
  ~AppFixture() {
    app->wait_idle();
    state().connection.lock()->reset();
  }
  AppState& state() { return *state_ptr; }
  bool connected() { return state().connection.lock()->has_value(); }

  // Opens the instrument's ports straight into the state with the given reply time-out, and
  // forgets what the instrument received so far. False (and a test failure) when they don't open.
  bool connect_simulator(std::chrono::milliseconds reply_timeout) {
    auto c = midi::open_connection(ports, "prophet 12", "prophet 12");
    EXPECT_TRUE(c) << (c ? "" : midi::fmt_midi_error(c.error()));
    if (c) {
      c->reply_timeout = reply_timeout;
      *state().connection.lock() = std::move(*c);
    }
    synth.clear_received();
    return c.has_value();
  }

  // The progress events so far, as "label done/total".
  std::vector<std::string> progress_labels() const {
    std::vector<std::string> out;
    for (const auto& e : app->events_named("progress")) {
      out.push_back(fmt::format("{} {}/{}", e.payload["label"].get<std::string>(),
                                e.payload["done"].get<std::uint64_t>(),
                                e.payload["total"].get<std::uint64_t>()));
    }
    return out;
  }

  // What the instrument received, as "request U1:01", "dump U1:01", "note off" and the like.
  std::vector<std::string> traffic() const {
    std::vector<std::string> out;
    for (const auto& m : synth.received()) {
      const auto& b = m.bytes;
      if (b.size() >= 6 && b[0] == 0xF0 && b[3] == core::TYPE_PROGRAM_REQUEST) {
        out.push_back("request " + core::fmt_location({b[4], b[5]}));
      } else if (b.size() >= 6 && b[0] == 0xF0 && b[3] == core::TYPE_PROGRAM_DUMP) {
        out.push_back("dump " + core::fmt_location({b[4], b[5]}));
      } else if (b.size() == 3 && (b[0] & 0xF0) == 0x80) {
        out.push_back("note off");
      } else {
        out.push_back("other");
      }
    }
    return out;
  }

  std::filesystem::path backups() const {
    return app->root() / "Documents" / "Prophet 12 Backups";
  }

  PatchSummary add(EntryOrigin origin, std::optional<core::Location> location,
                   const core::Program& program) {
    return register_program(*state().library.lock(), origin, location, program);
  }
  std::size_t entry_count() { return state().library.lock()->entries.size(); }
  bool has_entry(std::uint32_t id) { return state().library.lock()->entries.contains(id); }
};

// Starts a device command and waits for its one answer.
template <class Command>
Answer call_device(const std::shared_ptr<velmar::testing::FakeAppHandle>& app, Command command,
                   std::string name, Json args,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Invocation inv{std::move(name), std::move(args),
                 Responder([promise](Answer a) { promise->set_value(std::move(a)); })};
  command(AppHandlePtr(app), std::move(inv));
  if (future.wait_for(timeout) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within the time-out";
    return tl::make_unexpected(std::string("no answer"));
  }
  return future.get();
}

// AppFixture connected to the simulated instrument, with what the device-operation tests look at.
struct Connected : AppFixture {
  explicit Connected(std::chrono::milliseconds reply_timeout = std::chrono::milliseconds(200)) {
    connect_simulator(reply_timeout);
  }

  // Each slot gets a fresh program named "New <n>".
  static ItemRule fresh_programs() {
    return
        [](const BackupList& backup, const SlotPrograms&) -> tl::expected<WriteItems, std::string> {
          WriteItems items;
          for (const auto& e : backup) {
            items.push_back({e.slot, make_program(100u + e.slot.bank * 99u + e.slot.program,
                                                  fmt::format("New {}", e.slot.program + 1))});
          }
          return items;
        };
  }

  // The guarded routine over the given slots, as an operation named "Writing".
  tl::expected<WriteResult, std::string> run(std::vector<std::string> slot_texts,
                                             ItemRule rule = fresh_programs()) {
    SlotSet slots;
    for (const auto& t : slot_texts) slots.insert(loc(t));
    return guarded_write(
        GuardedRequest{*app, state(), std::move(slots), std::move(rule), "Writing", KIND_WRITE});
  }

  std::size_t synth_entries() {
    auto library = state().library.lock();
    std::size_t n = 0;
    for (const auto& [id, e] : library->entries) n += e.origin == EntryOrigin::Synth;
    return n;
  }

  // None while the folder is missing.
  std::vector<std::string> backup_files() const {
    return std::filesystem::is_directory(backups()) ? velmar::testing::file_names(backups())
                                                    : std::vector<std::string>{};
  }

  std::size_t dumps_sent() const {
    std::size_t n = 0;
    for (const auto& m : synth.received()) {
      n += m.bytes.size() > 3 && m.bytes[0] == 0xF0 && m.bytes[3] == core::TYPE_PROGRAM_DUMP;
    }
    return n;
  }
  // The programs of U1:01..U1:10, U2:01 and U4:99.
  std::vector<core::Program> snapshot() const {
    std::vector<core::Program> out;
    for (std::uint8_t p = 0; p < 10; ++p) out.push_back(synth.program({0, p}));
    out.push_back(synth.program(loc("U2:01")));
    out.push_back(synth.program(loc("U4:99")));
    return out;
  }
  // Every program of every bank, in bank, then program order.
  std::vector<core::Program> memory() const {
    std::vector<core::Program> out;
    for (std::uint8_t b = 0; b < core::BANK_COUNT; ++b) {
      for (std::uint8_t p = 0; p < core::PROGRAMS_PER_BANK; ++p) {
        out.push_back(synth.program({b, p}));
      }
    }
    return out;
  }
  core::Program at(std::string_view slot) const { return synth.program(loc(slot)); }
};

// The first difference between two memory() pictures, as "U1:05", or "" when they are equal.
inline std::string first_changed_slot(const std::vector<core::Program>& a,
                                      const std::vector<core::Program>& b) {
  if (a.size() != b.size()) return "(sizes differ)";
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i]) {
      return core::fmt_location({static_cast<std::uint8_t>(i / core::PROGRAMS_PER_BANK),
                                 static_cast<std::uint8_t>(i % core::PROGRAMS_PER_BANK)});
    }
  }
  return "";
}

// Uses each row of an instrument slot the way the UI does after showing it: audition, copy to
// the file list, save as .syx and finally write it back to its own slot. Answers "" when all of
// that works, else the first failure as "<command> <id>: <error>". The saved file must hold the
// row's program.
inline std::string use_rows(Connected& f, const std::vector<PatchSummary>& rows) {
  if (!f.app->states().try_get<prefs::SettingsState>()) {
    auto settings = std::make_shared<prefs::SettingsState>();
    settings->update([](prefs::Settings& s) { s.audition.play_note = false; });
    f.app->states().manage<prefs::SettingsState>(settings);
  }
  const auto fail = [](std::string_view command, std::uint32_t id, const std::string& error) {
    return fmt::format("{} {}: {}", command, id, error);
  };
  Json writes = Json::array();
  for (const auto& row : rows) {
    auto heard = call_device(f.app, audition_command, "audition", Json{{"id", row.id}});
    if (!heard) return fail("audition", row.id, heard.error());
    auto copied = copy_to_file_command(*f.app, Json{{"ids", Json::array({row.id})}});
    if (!copied) return fail("copy_to_file", row.id, copied.error());
    const auto path = f.app->root() / fmt::format("row-{}.syx", row.id);
    auto saved = save_syx_command(*f.app, Json{{"ids", Json::array({row.id})}, {"path", path}});
    if (!saved) return fail("save_syx", row.id, saved.error());
    auto programs = read_syx_programs(path);
    if (!programs || programs->size() != 1 ||
        core::compute_fingerprint(programs->begin()->second) != row.fingerprint) {
      return fail("save_syx", row.id, "the file doesn't hold the row's program");
    }
    writes.push_back(Json{{"id", row.id}, {"target", row.location.value()}});
  }
  auto written =
      call_device(f.app, write_programs_command, "write_programs", Json{{"writes", writes}});
  if (!written) return fail("write_programs", rows.empty() ? 0 : rows[0].id, written.error());
  return "";
}

}  // namespace velmar::commands::testing
