// velmar-prophet-sim: the simulated Prophet 12 behind virtual MIDI ports whose names contain
// "Prophet 12". Prints "ready" once both ports are open and runs until SIGINT or SIGTERM.
// The options and the panel edits it takes on standard input are in USAGE below.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <poll.h>
#include <unistd.h>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <RtMidi.h>

#include "panel_commands.hpp"
#include "simulated_prophet.hpp"

namespace {

// Kept apart from PANEL_COMMANDS_USAGE, which main prints straight after it, so this text ends
// with the sentence that introduces the panel commands.
constexpr std::string_view USAGE =
    "usage: velmar-prophet-sim [--module] [--model keyboard|module]\n"
    "  --module          identify as the desktop module; the ports keep their names\n"
    "                    \"Prophet 12 in\" and \"Prophet 12 out\"\n"
    "  --model keyboard  identify as the keyboard, ports \"Prophet 12 Keyboard in\"/\"... out\"\n"
    "  --model module    identify as the module, ports \"Prophet 12 Module in\"/\"... out\"\n"
    "After \"ready\", each line on standard input is an edit made on the panel, answered by one\n"
    "line on standard output (\"error: ...\" when refused):\n";

// Shared by the signal handler, the main loop and the panel thread. Both loops test it at least
// about every 100 ms while idle, which is how a signal ends the program.
std::atomic<bool> stop_requested{false};

// Does nothing but set the flag, because a signal handler may not lock a mutex, notify a condition
// variable or print.
extern "C" void on_signal(int) { stop_requested.store(true); }

// Hands incoming runs from RtMidi's callback thread to the main thread. `runs` is touched only
// with `mutex` held, and first in, first out keeps the order in which they arrived.
struct Inbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<velmar::testing::SimBytes> runs;
};

// Holds the first error RtMidi reported for one port object; an empty `text` means none so far.
// Each object has its own, so a failure can be tied to its port.
struct ErrorFlag {
  std::mutex mutex;
  std::string text;
};

// With an error callback set, RtMidi calls it instead of throwing, so callers must look in the
// flag after a call as well as catch RtMidiError.
void on_error(RtMidiError::Type type, const std::string& text, void* user) noexcept {
  if (type == RtMidiError::DEBUG_WARNING) return;
  // An exception leaving a noexcept function would end the process, so a failed allocation or lock
  // loses the text instead.
  try {
    auto* flag = static_cast<ErrorFlag*>(user);
    std::lock_guard lock(flag->mutex);
    // Keeps the earliest text, since later errors are often only consequences of it.
    if (flag->text.empty()) flag->text = text;
  } catch (...) {
  }
}

// Runs on RtMidi's thread, so it only copies the bytes and wakes the main loop. The time stamp is
// ignored; the instrument stamps a run when it receives it.
void on_input(double, std::vector<unsigned char>* message, void* user) noexcept {
  if (message == nullptr || message->empty()) return;
  try {
    auto* inbox = static_cast<Inbox*>(user);
    {
      std::lock_guard lock(inbox->mutex);
      inbox->runs.emplace_back(message->begin(), message->end());
    }
    // Notified after the lock is released, so the woken thread doesn't at once block on the mutex.
    inbox->arrived.notify_one();
  } catch (...) {
  }
}

// The first compiled API that initialises, as the librarian picks it.
template <typename Object>
std::unique_ptr<Object> create(const std::string& client, ErrorFlag& flag) {
  // Tries the APIs in the order RtMidi lists them. A failure is printed with the API's name and
  // the next one is tried.
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  for (RtMidi::Api api : apis) {
    try {
      auto object = std::make_unique<Object>(api, client);
      object->setErrorCallback(on_error, &flag);
      // Called only to make the API do some work, so that a problem shows up in the flag here
      // rather than when the port is opened.
      object->getPortCount();
      {
        std::lock_guard lock(flag.mutex);
        if (!flag.text.empty()) {
          std::fprintf(stderr, "prophet-sim: %s: %s\n", RtMidi::getApiDisplayName(api).c_str(),
                       flag.text.c_str());
          // Cleared so that this API's error isn't held against the next one, or against the port
          // check in main.
          flag.text.clear();
          continue;
        }
      }
      return object;
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "prophet-sim: %s: %s\n", RtMidi::getApiDisplayName(api).c_str(),
                   e.getMessage().c_str());
    }
  }
  // Null tells the caller that no API worked; the reasons are already on standard error.
  return nullptr;
}

// Reads panel edits from standard input until it ends or a stop is requested; polls so that
// the thread can be joined before the instrument goes away.
void read_panel_commands(velmar::testing::SimulatedProphet& instrument) {
  // Carries an unfinished line from one read to the next. After reading "fault none\nrec", "fault
  // none" is run and "rec" waits for the rest of its line.
  std::string pending;
  char buffer[512];
  while (!stop_requested.load()) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // The 100 ms limit bounds how long a stop request goes unnoticed, and so how long main waits
    // in join.
    const int ready = ::poll(&in, 1, 100);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      if (ready < 0) return;
      continue;
    }
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // end of input (or /dev/null): nothing more to do
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Blank lines get no answer, so a script should count answers against its non-blank lines
      // only.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      const std::string answer = velmar::testing::run_panel_command(instrument, line);
      std::printf("%s\n", answer.c_str());
      // Standard output is fully buffered when it is a pipe; without the flush a program waiting
      // for the answer would hang.
      std::fflush(stdout);
    }
  }
}

}  // namespace

// Returns 0 after a requested stop, 1 when MIDI can't be set up and 2 for bad options. Once
// running, MIDI input is handled on this thread and panel edits on another; both reach the one
// instrument, whose own mutex keeps them apart.
int main(int argc, char** argv) {
  velmar::testing::SimulatedProphet instrument;
  std::string port_prefix = "Prophet 12";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Empty when `arg` is the last argument, so a lone "--model" matches neither name and ends in
    // the usage text.
    const std::string_view model = i + 1 < argc ? std::string_view(argv[i + 1]) : "";
    if (arg == "--module") {
      instrument.set_family(velmar::core::MODULE_FAMILY_ID);
    } else if (arg == "--model" && (model == "keyboard" || model == "module")) {
      const bool module = model == "module";
      instrument.set_family(module ? velmar::core::MODULE_FAMILY_ID : velmar::core::DEVICE_ID);
      port_prefix = module ? "Prophet 12 Module" : "Prophet 12 Keyboard";
      // Steps over the model name, which would otherwise be read as an unknown option.
      ++i;
    } else {
      std::fprintf(stderr, "%.*s%.*s", static_cast<int>(USAGE.size()), USAGE.data(),
                   static_cast<int>(velmar::testing::PANEL_COMMANDS_USAGE.size()),
                   velmar::testing::PANEL_COMMANDS_USAGE.data());
      return 2;
    }
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);

  // The port objects hold pointers to the inbox and the flags, so these are declared first and
  // destroyed after them.
  Inbox inbox;
  ErrorFlag in_flag;
  ErrorFlag out_flag;
  auto in = create<RtMidiIn>("Prophet 12 Sim In", in_flag);
  auto out = create<RtMidiOut>("Prophet 12 Sim Out", out_flag);
  if (!in || !out) {
    std::fprintf(stderr, "prophet-sim: no MIDI API could be initialised\n");
    return 1;
  }
  try {
    // RtMidiIn drops SysEx, timing and active sensing by default; without this call no request
    // would ever arrive.
    in->ignoreTypes(false, false, false);
    // Set before the port opens, so that the first message already goes to the inbox.
    in->setCallback(on_input, &inbox);
    in->openVirtualPort(port_prefix + " in");
    out->openVirtualPort(port_prefix + " out");
  } catch (const RtMidiError& e) {
    std::fprintf(stderr, "prophet-sim: %s\n", e.getMessage().c_str());
    return 1;
  }
  // Errors in the calls above may have gone to the callback without throwing, so the flags are
  // checked before "ready" is printed.
  for (ErrorFlag* flag : {&in_flag, &out_flag}) {
    std::lock_guard lock(flag->mutex);
    if (!flag->text.empty()) {
      std::fprintf(stderr, "prophet-sim: %s\n", flag->text.c_str());
      return 1;
    }
  }

  // Replies go out from the main thread, never from the library's callback thread.
  instrument.set_outlet([&](velmar::testing::SimBytes run, velmar::testing::SimClock::duration d) {
    // Sleeps on the main thread. The instrument calls the outlet with its mutex released, so panel
    // commands can still be answered meanwhile, while further MIDI runs wait in the inbox.
    if (d > velmar::testing::SimClock::duration::zero()) std::this_thread::sleep_for(d);
    try {
      out->sendMessage(run.data(), run.size());
    } catch (const RtMidiError& e) {
      std::fprintf(stderr, "prophet-sim: %s\n", e.getMessage().c_str());
    }
  });

  // Printed only once the outlet is set, so a request sent on seeing it gets its reply.
  std::printf("ready\n");
  std::fflush(stdout);
  std::thread panel([&] { read_panel_commands(instrument); });

  while (!stop_requested.load()) {
    velmar::testing::SimBytes run;
    {
      std::unique_lock lock(inbox.mutex);
      // The signal handler can't notify this condition, so the wait ends after 100 ms at the
      // latest and the loop tests the stop flag again.
      inbox.arrived.wait_for(lock, std::chrono::milliseconds(100),
                             [&] { return !inbox.runs.empty(); });
      if (inbox.runs.empty()) continue;
      // Moved out so that the lock is free during receive, which may sleep; otherwise the callback
      // thread would be held up.
      run = std::move(inbox.runs.front());
      inbox.runs.pop_front();
    }
    (void)instrument.receive(run);
  }
  // The thread uses `instrument` by reference and must end before it is destroyed.
  panel.join();
  // The outlet refers to `out`, which is destroyed before `instrument`, so it is dropped while
  // both still exist.
  instrument.set_outlet(nullptr);
  return 0;
}
