#include "shutdown.hpp"

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

#include "qt_app_handle.hpp"

namespace velmar::qtshell {

namespace {

constexpr std::chrono::milliseconds NOTE_RELEASE_WAIT{300};

}  // namespace

bool release_note_and_close(commands::AppState& state, std::chrono::milliseconds wait) {
  // The lock may be held by an operation that is winding down; the waiting is done by a thread
  // of its own so that it can be given up. The state outlives it: it is never destroyed.
  auto released = std::make_shared<std::promise<void>>();
  auto done = released->get_future();
  try {
    std::thread([&state, released] {
      auto connection = state.connection.lock();
      if (connection->has_value()) commands::release_pending_note(state, **connection);
      connection->reset();
      released->set_value();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return done.wait_for(wait) == std::future_status::ready;
}

void end_process(QtAppHandle& app, int code) {
  app.stop_delivering();
  auto& state = commands::app_state(app);
  state.cancel_flag.store(true);
  (void)release_note_and_close(state, NOTE_RELEASE_WAIT);
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace velmar::qtshell
