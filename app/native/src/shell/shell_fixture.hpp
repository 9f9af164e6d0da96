#pragma once
// The shell tests' application: the fake handle with the four states registered as at start-up,
// its MIDI ports leading to the in-process simulated instrument, and a way to make one call
// through the dispatcher and wait for its answer.

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "dispatch.hpp"
#include "fake_app_handle.hpp"
#include "fake_port_library.hpp"
#include "settings.hpp"
#include "setup.hpp"
#include "simulated_prophet.hpp"
#include "state.hpp"

namespace velmar::shell::testing {

// The outcome of one call as the page would see it.
struct CallResult {
  bool dispatched = false;       // the name was one of the commands
  bool answered_at_once = false;  // settled before dispatch_command returned
  std::optional<Answer> answer;  // none: no answer within the time-out
};

struct ShellFixture {
  velmar::testing::SimulatedProphet synth;  // outlives the ports and every connection
  std::shared_ptr<velmar::testing::FakePortLibrary> ports =
      std::make_shared<velmar::testing::FakePortLibrary>(synth);
  std::shared_ptr<velmar::testing::FakeAppHandle> app =
      std::make_shared<velmar::testing::FakeAppHandle>();

  ShellFixture() { register_states(*app, ports); }
  // The connection closes before the instrument goes, and an audition's note-off thread, which
  // holds the handle (and through AppState the ports), ends first too.
  ~ShellFixture() {
    app->wait_idle();
    state().connection.lock()->reset();
    ports.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (app.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(app.use_count(), 1) << "a thread still holds the application";
    app.reset();
  }

  commands::AppState& state() { return app->states().get<commands::AppState>(); }
  prefs::SettingsState& settings() { return app->states().get<prefs::SettingsState>(); }

  // Dispatches an already parsed call and waits for its answer.
  CallResult call_json(std::string name, Json args,
                       std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    Invocation inv{std::move(name), std::move(args),
                   Responder([promise](Answer a) { promise->set_value(std::move(a)); })};
    CallResult out;
    out.dispatched = dispatch_command(app, std::move(inv));
    out.answered_at_once = future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    if (!out.dispatched) return out;
    if (future.wait_for(timeout) == std::future_status::ready) out.answer = future.get();
    return out;
  }

  // The whole road of a UI call: argument text, dispatch, answer.
  CallResult call(std::string name, std::string_view args_text = "{}") {
    auto args = parse_arguments(name, args_text);
    EXPECT_TRUE(args) << args.error();
    if (!args) return {};
    return call_json(std::move(name), std::move(*args));
  }

  // Connects the state to the simulated instrument through the `connect` command.
  bool connect() {
    auto r = call("connect", R"({"input":0,"output":0})");
    return r.answer && r.answer->has_value();
  }
};

}  // namespace velmar::shell::testing
