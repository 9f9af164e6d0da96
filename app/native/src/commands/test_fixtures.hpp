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

#include "fake_app_handle.hpp"
#include "fake_port_library.hpp"
#include "simulated_prophet.hpp"
#include "invocation.hpp"
#include "state.hpp"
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
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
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

}  // namespace velmar::commands::testing
