#include "velmar/midi/rtmidi_library.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <RtMidi.h>

#include "library_messages.hpp"
#include "velmar/midi/connection.hpp"

namespace velmar::midi {

namespace {

// RtMidi reports many failures (a missing JACK server, a failed ALSA send, a failed JACK port
// connection) only through its error callback, without throwing. Each RtMidi object gets one of
// these so that a call can be checked afterwards.
class ErrorLog {
 public:
  void clear() {
    std::lock_guard lock(mutex_);
    failed_ = false;
    text_.clear();
  }
  void record(std::string text) {
    std::lock_guard lock(mutex_);
    if (failed_) return;  // the first failure explains best
    failed_ = true;
    text_ = std::move(text);
  }
  std::optional<std::string> failure() {
    std::lock_guard lock(mutex_);
    if (!failed_) return std::nullopt;
    return text_;
  }

 private:
  std::mutex mutex_;
  bool failed_ = false;
  std::string text_;
};

void on_error(RtMidiError::Type type, const std::string& text, void* user) noexcept {
  if (type == RtMidiError::DEBUG_WARNING) return;
  try {
    static_cast<ErrorLog*>(user)->record(text);
  } catch (...) {
  }
}

// libjack (jackd2 1.9.21) crashes closing a client whose server has gone away once another client
// of the process has failed to open since. A JACK client that fails to open is how the server's
// end shows, so objects created before the latest such failure are left open, not closed.
std::atomic<std::uint64_t> jack_open_failures{0};

// A few periods of any usual JACK buffer size.
constexpr std::chrono::milliseconds JACK_CONNECTION_SETTLE{50};

// Keeps an object that must not be destroyed reachable for the rest of the process. Never freed,
// so that it still works while statics are destroyed.
void keep_forever(void* object) noexcept {
  static auto* mutex = new std::mutex;
  static auto* kept = new std::vector<void*>;
  try {
    std::lock_guard lock(*mutex);
    kept->push_back(object);
  } catch (...) {
  }
}

// The log is declared first so that it outlives the object whose error callback points to it.
template <typename Object>
struct Opened {
  std::unique_ptr<ErrorLog> log;
  std::unique_ptr<Object> object;
  RtMidi::Api api = RtMidi::UNSPECIFIED;
  std::uint64_t jack_failures_before = 0;

  Opened(std::unique_ptr<ErrorLog> l, std::unique_ptr<Object> o, RtMidi::Api a)
      : log(std::move(l)), object(std::move(o)), api(a),
        jack_failures_before(jack_open_failures.load()) {}
  Opened(Opened&&) noexcept = default;
  Opened& operator=(Opened&&) = delete;
  ~Opened() {
    if (!server_gone()) return;
    // Never closed: closing would crash, and a client without a server costs little.
    keep_forever(object.release());
    keep_forever(log.release());
  }

  bool server_gone() const {
    return object && api == RtMidi::UNIX_JACK &&
           jack_open_failures.load() != jack_failures_before;
  }
};

// The first compiled API whose object can be created and can list its ports.
template <typename Object>
tl::expected<Opened<Object>, std::string> first_working_api() {
  std::vector<RtMidi::Api> apis;
  RtMidi::getCompiledApi(apis);
  std::string failures;
  auto note = [&](RtMidi::Api api, const std::string& text) {
    if (!failures.empty()) failures += "; ";
    failures += RtMidi::getApiDisplayName(api) + ": " + text;
  };
  for (RtMidi::Api api : apis) {
    try {
      auto log = std::make_unique<ErrorLog>();
      auto object = std::make_unique<Object>(api, std::string(CLIENT_NAME));
      object->setErrorCallback(on_error, log.get());
      // JACK without a server constructs fine and only warns; asking for the ports tries to
      // reach the server again and tells.
      object->getPortCount();
      if (auto failure = log->failure()) {
        if (api == RtMidi::UNIX_JACK) ++jack_open_failures;
        note(api, *failure);
        continue;
      }
      return Opened<Object>(std::move(log), std::move(object), api);
    } catch (const RtMidiError& e) {
      if (api == RtMidi::UNIX_JACK) ++jack_open_failures;
      note(api, e.getMessage());
    } catch (const std::exception& e) {
      if (api == RtMidi::UNIX_JACK) ++jack_open_failures;
      note(api, e.what());
    }
  }
  if (failures.empty()) failures = "RtMidi has no MIDI API compiled in";
  return tl::unexpected(failures);
}

// The port listing creates objects at every poll while MIDI does not work: what the libraries
// print meanwhile is written once, not every time.
template <typename Object>
tl::expected<Opened<Object>, std::string> create_object() {
  constexpr auto kind = std::is_same_v<Object, RtMidiIn> ? detail::ObjectKind::input
                                                          : detail::ObjectKind::output;
  return detail::library_messages().during(kind, [] { return first_working_api<Object>(); });
}

template <typename Object>
std::size_t count_ports(Opened<Object>& o) {
  if (!o.object) return 0;
  try {
    return o.object->getPortCount();
  } catch (...) {
    return 0;
  }
}

template <typename Object>
tl::expected<std::string, std::string> read_port_name(Opened<Object>& o, std::size_t index) {
  if (!o.object) return tl::unexpected(std::string("the port object is already connected"));
  try {
    o.log->clear();
    std::string name = o.object->getPortName(static_cast<unsigned int>(index));
    if (auto failure = o.log->failure()) return tl::unexpected(*failure);
    // RtMidi's only other sign of failure is an empty name.
    if (name.empty()) return tl::unexpected(std::string("the port name could not be read"));
    return name;
  } catch (const std::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

class RtInputConnection : public InputConnection {
 public:
  RtInputConnection(Opened<RtMidiIn> opened, InputCallback callback)
      : callback_(std::move(callback)), opened_(std::move(opened)) {}
  ~RtInputConnection() override {
    if (opened_.server_gone()) {
      // Closing would crash. Only memory is touched here: nothing calls back into this object.
      try {
        opened_.object->cancelCallback();
      } catch (...) {
      }
      return;
    }
    try {
      opened_.object->closePort();
    } catch (...) {
    }
    // Destroying the RtMidi object joins its thread; no callback runs after this.
    opened_.object.reset();
  }

  tl::expected<void, std::string> open(std::size_t index, const std::string& name) {
    try {
      RtMidiIn& in = *opened_.object;
      in.ignoreTypes(false, false, false);
      in.setCallback(&RtInputConnection::on_input, this);
      opened_.log->clear();
      in.openPort(static_cast<unsigned int>(index), name);
      if (auto failure = opened_.log->failure()) return tl::unexpected(*failure);
      if (!in.isPortOpen()) return tl::unexpected(std::string("the input port did not open"));
      return {};
    } catch (const std::exception& e) {
      return tl::unexpected(std::string(e.what()));
    }
  }

 private:
  static void on_input(double, std::vector<unsigned char>* message, void* user) noexcept {
    try {
      if (message == nullptr || message->empty()) return;
      static_cast<RtInputConnection*>(user)->callback_(
          std::span<const std::uint8_t>(message->data(), message->size()));
    } catch (...) {
      // Nothing may leave the library's thread.
    }
  }

  InputCallback callback_;
  Opened<RtMidiIn> opened_;
};

class RtOutputConnection : public OutputConnection {
 public:
  explicit RtOutputConnection(Opened<RtMidiOut> opened) : opened_(std::move(opened)) {}
  ~RtOutputConnection() override {
    if (opened_.server_gone()) return;
    try {
      opened_.object->closePort();
    } catch (...) {
    }
  }

  tl::expected<void, std::string> open(std::size_t index, const std::string& name) {
    try {
      opened_.log->clear();
      opened_.object->openPort(static_cast<unsigned int>(index), name);
      if (auto failure = opened_.log->failure()) return tl::unexpected(*failure);
      if (!opened_.object->isPortOpen()) {
        return tl::unexpected(std::string("the output port did not open"));
      }
      // JACK puts a new connection into its graph from the next process cycle on; a message
      // sent before then is dropped, and the first one is the device inquiry.
      if (opened_.api == RtMidi::UNIX_JACK) std::this_thread::sleep_for(JACK_CONNECTION_SETTLE);
      return {};
    } catch (const std::exception& e) {
      return tl::unexpected(std::string(e.what()));
    }
  }

  tl::expected<void, std::string> send(std::span<const std::uint8_t> bytes) override {
    std::lock_guard lock(send_mutex_);
    try {
      opened_.log->clear();
      opened_.object->sendMessage(bytes.data(), bytes.size());
      // ALSA reports a failed send only as a warning.
      if (auto failure = opened_.log->failure()) return tl::unexpected(*failure);
      return {};
    } catch (const std::exception& e) {
      return tl::unexpected(std::string(e.what()));
    }
  }

 private:
  std::mutex send_mutex_;
  Opened<RtMidiOut> opened_;
};

class RtInput : public MidiInput {
 public:
  explicit RtInput(Opened<RtMidiIn> opened) : opened_(std::move(opened)) {}
  std::size_t port_count() override { return count_ports(opened_); }
  tl::expected<std::string, std::string> port_name(std::size_t index) override {
    return read_port_name(opened_, index);
  }
  tl::expected<std::unique_ptr<InputConnection>, std::string> connect(
      std::size_t index, const std::string& connection_name, InputCallback callback) override {
    if (!opened_.object) return tl::unexpected(std::string("the input object is already used"));
    auto connection = std::make_unique<RtInputConnection>(std::move(opened_), std::move(callback));
    if (auto opened = connection->open(index, connection_name); !opened) {
      return tl::unexpected(opened.error());
    }
    return connection;
  }

 private:
  Opened<RtMidiIn> opened_;
};

class RtOutput : public MidiOutput {
 public:
  explicit RtOutput(Opened<RtMidiOut> opened) : opened_(std::move(opened)) {}
  std::size_t port_count() override { return count_ports(opened_); }
  tl::expected<std::string, std::string> port_name(std::size_t index) override {
    return read_port_name(opened_, index);
  }
  tl::expected<std::unique_ptr<OutputConnection>, std::string> connect(
      std::size_t index, const std::string& connection_name) override {
    if (!opened_.object) return tl::unexpected(std::string("the output object is already used"));
    auto connection = std::make_unique<RtOutputConnection>(std::move(opened_));
    if (auto opened = connection->open(index, connection_name); !opened) {
      return tl::unexpected(opened.error());
    }
    return connection;
  }

 private:
  Opened<RtMidiOut> opened_;
};

class RtMidiPortLibrary : public PortLibrary {
 public:
  tl::expected<std::unique_ptr<MidiInput>, std::string> create_input() override {
    auto opened = create_object<RtMidiIn>();
    if (!opened) return tl::unexpected(opened.error());
    return std::make_unique<RtInput>(std::move(*opened));
  }
  tl::expected<std::unique_ptr<MidiOutput>, std::string> create_output() override {
    auto opened = create_object<RtMidiOut>();
    if (!opened) return tl::unexpected(opened.error());
    return std::make_unique<RtOutput>(std::move(*opened));
  }
};

}  // namespace

PortLibrary& rtmidi_port_library() {
  static RtMidiPortLibrary library;
  return library;
}

}  // namespace velmar::midi
