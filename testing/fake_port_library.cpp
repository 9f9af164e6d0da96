/*
 * Simulates a MIDI port library in memory, joining connections to a simulated instrument. Bytes
 * sent on an output go straight to the instrument on the caller's thread; its replies come back
 * through the outlet, wait in a queue ordered by due time, and are handed to the open inputs by
 * one delivery thread. The library, its port objects and the connections share one state block,
 * which lives until the last of them is gone. That state has two mutexes, and the one for open
 * inputs must not be taken while the general one is held.
 */
#include "fake_port_library.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace velmar::testing {

namespace {
// Declared early because the shared state keeps pointers to open input connections, whose class in
// turn needs the complete shared state.
class FakeInputConnection;
}

// Owned jointly by the library and by each port object and connection, so a connection can still
// record its close after the library has been destroyed.
struct FakePortLibrary::Shared {
  std::mutex mutex;  // everything below but the open inputs
  std::vector<FakePort> inputs{FakePort{"Prophet 12", true}};
  std::vector<FakePort> outputs{FakePort{"Prophet 12", true}};
  std::optional<std::string> init_error;
  std::optional<std::string> input_connect_error;
  std::optional<std::string> output_connect_error;
  // Raised by a successful output connect and lowered by the connection's destructor. Inputs need
  // no such counter, as open_inputs lists them.
  std::size_t open_outputs = 0;
  std::vector<ConnectRecord> connects;
  std::vector<ConnectRecord> closes;
  std::size_t inputs_created = 0;
  std::size_t outputs_created = 0;
  // The ports opened through the library, as the system would list them to others.
  struct OwnPort {
    std::uint64_t id = 0;
    bool input = true;  // opened as an input: listed among the outputs
    std::string connection_name;
  };
  std::optional<std::string> own_client;
  std::vector<OwnPort> own_ports;
  // Ids are not reused, so closing one of two ports with the same connection name removes the
  // right entry.
  std::uint64_t next_own_id = 0;

  // Runs from the instrument, ordered by due time, then by when they were scheduled.
  std::map<std::pair<SimClock::time_point, std::uint64_t>, SimBytes> pending;
  std::uint64_t next_seq = 0;
  // Set from the moment a run leaves the queue until its callbacks have returned. Without it, an
  // empty queue would look finished while a callback was still running.
  bool delivering = false;
  bool stopping = false;
  std::condition_variable wake;
  std::condition_variable idle;

  // Held while callbacks run, so a closing input is never called after it is gone.
  std::mutex inputs_mutex;
  // Plain pointers: each connection adds itself when built and removes itself in its destructor,
  // both under inputs_mutex.
  std::vector<FakeInputConnection*> open_inputs;

  std::thread deliverer;

  // Connections opened before the latest replug lead nowhere.
  std::atomic<std::uint64_t> plug{0};

  // The sequence number keeps runs with the same due time apart and in order: of two runs due
  // together with numbers 4 and 5, number 4 goes first. The wake-up makes the delivery thread look
  // at the queue again, since the new run may be due before the one it is waiting for.
  void schedule(SimBytes run, SimClock::duration delay) {
    {
      std::lock_guard lock(mutex);
      pending.emplace(std::make_pair(SimClock::now() + delay, next_seq++), std::move(run));
    }
    wake.notify_all();
  }
  void deliver_loop();

  // What a port set of that kind lists: the open own ports of the other kind first (when they
  // are shown), then the configured ports. The caller holds `mutex`.
  std::vector<FakePort> listed_locked(bool input) const {
    // Own ports shift the indexes of the configured ones. With client "app" and an input open as
    // "in", the outputs list "app:in" at 0 and "Prophet 12" at 1; once that input closes, "Prophet
    // 12" is back at 0.
    std::vector<FakePort> out;
    if (own_client) {
      for (const OwnPort& own : own_ports) {
        if (own.input != input) out.push_back({*own_client + ":" + own.connection_name, false});
      }
    }
    const auto& configured = input ? inputs : outputs;
    out.insert(out.end(), configured.begin(), configured.end());
    return out;
  }
  // The caller holds `mutex`, here and in remove_own_port_locked. The returned id is what the
  // connection later uses to remove its entry.
  std::uint64_t add_own_port_locked(bool input, const std::string& connection_name) {
    own_ports.push_back({next_own_id, input, connection_name});
    return next_own_id++;
  }
  void remove_own_port_locked(std::uint64_t id) {
    std::erase_if(own_ports, [id](const OwnPort& p) { return p.id == id; });
  }
};

namespace {

// An open input. Building it makes it visible to the delivery thread and destroying it ends
// delivery, so its lifetime is the whole of the open state.
class FakeInputConnection : public midi::InputConnection {
 public:
  FakeInputConnection(std::shared_ptr<FakePortLibrary::Shared> shared, bool instrument,
                      midi::InputCallback callback, ConnectRecord record, std::uint64_t own_id)
      : shared_(std::move(shared)),
        instrument_(instrument),
        callback_(std::move(callback)),
        record_(std::move(record)),
        own_id_(own_id),
        plug_(shared_->plug.load()) {
    std::lock_guard lock(shared_->inputs_mutex);
    shared_->open_inputs.push_back(this);
  }
  ~FakeInputConnection() override {
    {
      // Blocks while a delivery is running, so no callback can start once this has been passed.
      // For the same reason a callback must not open or close an input or call open_inputs(): the
      // delivery thread already holds this mutex.
      std::lock_guard lock(shared_->inputs_mutex);
      auto& v = shared_->open_inputs;
      v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    // Taken only after inputs_mutex is released. The close is recorded and the own port unlisted
    // in one step, so a reader holding `mutex` sees both or neither.
    std::lock_guard lock(shared_->mutex);
    shared_->closes.push_back(record_);
    shared_->remove_own_port_locked(own_id_);
  }
  void deliver(std::span<const std::uint8_t> run) {
    // The plug number was copied when the connection was built. An input opened at 0 stops
    // matching after one replug() makes it 1, while an input opened afterwards holds 1 and gets
    // its runs.
    if (instrument_ && plug_ == shared_->plug.load()) callback_(run);
  }

 private:
  std::shared_ptr<FakePortLibrary::Shared> shared_;
  bool instrument_;
  midi::InputCallback callback_;
  ConnectRecord record_;
  std::uint64_t own_id_;
  std::uint64_t plug_;
};

// An open output. It calls the instrument directly, so the instrument has to outlive it.
class FakeOutputConnection : public midi::OutputConnection {
 public:
  FakeOutputConnection(std::shared_ptr<FakePortLibrary::Shared> shared,
                       SimulatedProphet* instrument, ConnectRecord record, std::uint64_t own_id)
      : shared_(std::move(shared)),
        instrument_(instrument),
        record_(std::move(record)),
        own_id_(own_id),
        plug_(shared_->plug.load()) {}
  ~FakeOutputConnection() override {
    std::lock_guard lock(shared_->mutex);
    --shared_->open_outputs;
    shared_->closes.push_back(record_);
    shared_->remove_own_port_locked(own_id_);
  }
  tl::expected<void, std::string> send(std::span<const std::uint8_t> bytes) override {
    // A port that leads nowhere, or one opened before a replug, reports success and drops the
    // bytes.
    if (instrument_ == nullptr || plug_ != shared_->plug.load()) return {};
    // Called without holding `mutex`, since a reply from the instrument goes through schedule(),
    // which locks it.
    return instrument_->receive(bytes);
  }

 private:
  std::shared_ptr<FakePortLibrary::Shared> shared_;
  SimulatedProphet* instrument_;
  ConnectRecord record_;
  std::uint64_t own_id_;
  std::uint64_t plug_;
};

std::vector<FakePort> ports_of(FakePortLibrary::Shared& s, bool input) {
  std::lock_guard lock(s.mutex);
  return s.listed_locked(input);
}

tl::expected<std::string, std::string> name_of(FakePortLibrary::Shared& s, bool input,
                                               std::size_t index) {
  // Works on one copy of the list, so the range check and the read agree even if another thread
  // changes the ports meanwhile. A separate port_count() call gives no such guarantee.
  auto ports = ports_of(s, input);
  if (index >= ports.size()) return tl::unexpected(std::string("no such port"));
  if (!ports[index].name) return tl::unexpected(std::string("the port name could not be read"));
  return *ports[index].name;
}

class FakeInput : public midi::MidiInput {
 public:
  explicit FakeInput(std::shared_ptr<FakePortLibrary::Shared> shared)
      : shared_(std::move(shared)) {}
  std::size_t port_count() override { return ports_of(*shared_, true).size(); }
  tl::expected<std::string, std::string> port_name(std::size_t index) override {
    return name_of(*shared_, true, index);
  }
  // A bad index is reported before a configured connect error, and neither failure leaves a record
  // or an own port behind. Whether the port reaches the instrument is settled here, so a later
  // set_inputs does not alter an open connection.
  tl::expected<std::unique_ptr<midi::InputConnection>, std::string> connect(
      std::size_t index, const std::string& connection_name,
      midi::InputCallback callback) override {
    bool instrument = false;
    std::uint64_t own_id = 0;
    {
      std::lock_guard lock(shared_->mutex);
      const auto listed = shared_->listed_locked(true);
      if (index >= listed.size()) return tl::unexpected(std::string("no such port"));
      if (shared_->input_connect_error) return tl::unexpected(*shared_->input_connect_error);
      instrument = listed[index].instrument;
      shared_->connects.push_back({true, index, connection_name});
      own_id = shared_->add_own_port_locked(true, connection_name);
    }
    // Built after `mutex` is released, because the constructor takes inputs_mutex and the two must
    // not be nested in that order.
    return std::make_unique<FakeInputConnection>(shared_, instrument, std::move(callback),
                                                 ConnectRecord{true, index, connection_name},
                                                 own_id);
  }

 private:
  std::shared_ptr<FakePortLibrary::Shared> shared_;
};

class FakeOutput : public midi::MidiOutput {
 public:
  FakeOutput(std::shared_ptr<FakePortLibrary::Shared> shared, SimulatedProphet& instrument)
      : shared_(std::move(shared)), instrument_(instrument) {}
  std::size_t port_count() override { return ports_of(*shared_, false).size(); }
  tl::expected<std::string, std::string> port_name(std::size_t index) override {
    return name_of(*shared_, false, index);
  }
  // Follows the same order of checks as the input side. The open count, the connect record and the
  // own port change under one lock, and the connection's destructor undoes the count and the
  // listing.
  tl::expected<std::unique_ptr<midi::OutputConnection>, std::string> connect(
      std::size_t index, const std::string& connection_name) override {
    bool instrument = false;
    std::uint64_t own_id = 0;
    {
      std::lock_guard lock(shared_->mutex);
      const auto listed = shared_->listed_locked(false);
      if (index >= listed.size()) return tl::unexpected(std::string("no such port"));
      if (shared_->output_connect_error) return tl::unexpected(*shared_->output_connect_error);
      instrument = listed[index].instrument;
      shared_->connects.push_back({false, index, connection_name});
      ++shared_->open_outputs;
      own_id = shared_->add_own_port_locked(false, connection_name);
    }
    // A null instrument marks a port that leads nowhere; send() tests for it.
    return std::make_unique<FakeOutputConnection>(shared_, instrument ? &instrument_ : nullptr,
                                                  ConnectRecord{false, index, connection_name},
                                                  own_id);
  }

 private:
  std::shared_ptr<FakePortLibrary::Shared> shared_;
  SimulatedProphet& instrument_;
};

}  // namespace

// Body of the delivery thread. After each wait it starts over from the top, so a stop request, an
// earlier run or a spurious wake-up is handled alike. Stopping is checked first, so runs still
// queued at that point are dropped.
void FakePortLibrary::Shared::deliver_loop() {
  std::unique_lock lock(mutex);
  for (;;) {
    if (stopping) return;
    if (pending.empty()) {
      wake.wait(lock);
      continue;
    }
    auto first = pending.begin();
    if (first->first.first > SimClock::now()) {
      wake.wait_until(lock, first->first.first);
      continue;
    }
    SimBytes run = std::move(first->second);
    pending.erase(first);
    delivering = true;
    // Released during the callbacks, which may send to the instrument and so come back to
    // schedule(). Holding it here would deadlock.
    lock.unlock();
    {
      std::lock_guard inputs_lock(inputs_mutex);
      for (FakeInputConnection* input : open_inputs) input->deliver(run);
    }
    lock.lock();
    delivering = false;
    // Sent after every run, not just the last; wait_until_delivered() checks for itself whether
    // more are queued.
    idle.notify_all();
  }
}

FakePortLibrary::FakePortLibrary(SimulatedProphet& instrument)
    : instrument_(instrument), shared_(std::make_shared<Shared>()) {
  // A plain pointer is enough for the thread, because the destructor joins it before the library
  // lets go of the shared state.
  shared_->deliverer = std::thread([s = shared_.get()] { s->deliver_loop(); });
  // The outlet holds a weak pointer so that the instrument does not keep the shared state alive; a
  // reply arriving after it is gone is dropped.
  std::weak_ptr<Shared> weak = shared_;
  instrument_.set_outlet([weak](SimBytes run, SimClock::duration delay) {
    if (auto s = weak.lock()) s->schedule(std::move(run), delay);
  });
}

FakePortLibrary::~FakePortLibrary() {
  // The outlet is cut first so that the instrument stops feeding the queue. The thread must then
  // be joined before the shared state can go, as destroying a joinable std::thread ends the
  // process.
  instrument_.set_outlet(nullptr);
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->wake.notify_all();
  shared_->deliverer.join();
}

void FakePortLibrary::set_inputs(std::vector<FakePort> ports) {
  std::lock_guard lock(shared_->mutex);
  shared_->inputs = std::move(ports);
}
void FakePortLibrary::set_outputs(std::vector<FakePort> ports) {
  std::lock_guard lock(shared_->mutex);
  shared_->outputs = std::move(ports);
}
// Affects only later create calls; port objects that already exist can still list and connect.
// Passing nullopt clears the error.
void FakePortLibrary::set_init_error(std::optional<std::string> text) {
  std::lock_guard lock(shared_->mutex);
  shared_->init_error = std::move(text);
}
void FakePortLibrary::set_input_connect_error(std::optional<std::string> text) {
  std::lock_guard lock(shared_->mutex);
  shared_->input_connect_error = std::move(text);
}
void FakePortLibrary::set_output_connect_error(std::optional<std::string> text) {
  std::lock_guard lock(shared_->mutex);
  shared_->output_connect_error = std::move(text);
}
std::size_t FakePortLibrary::open_inputs() const {
  std::lock_guard lock(shared_->inputs_mutex);
  return shared_->open_inputs.size();
}
std::size_t FakePortLibrary::open_outputs() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->open_outputs;
}
std::vector<ConnectRecord> FakePortLibrary::connects() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->connects;
}
std::vector<ConnectRecord> FakePortLibrary::closes() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->closes;
}
void FakePortLibrary::show_own_ports(std::optional<std::string> client) {
  std::lock_guard lock(shared_->mutex);
  shared_->own_client = std::move(client);
}
std::size_t FakePortLibrary::inputs_created() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->inputs_created;
}
std::size_t FakePortLibrary::outputs_created() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->outputs_created;
}

// Touches no list: connections opened earlier still count as open and still record their close
// when destroyed.
void FakePortLibrary::replug() { shared_->plug.fetch_add(1); }

// Also waits for runs whose due time lies ahead, so a reply scheduled with a delay of 50 ms holds
// the caller for about that long. Calling it from an input callback would block for good, as the
// run being delivered counts as unfinished.
void FakePortLibrary::wait_until_delivered() {
  std::unique_lock lock(shared_->mutex);
  shared_->idle.wait(lock, [&] { return shared_->pending.empty() && !shared_->delivering; });
}

// A failed creation is not counted. The new object shares the state, so it sees port changes made
// after its creation.
tl::expected<std::unique_ptr<midi::MidiInput>, std::string> FakePortLibrary::create_input() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->init_error) return tl::unexpected(*shared_->init_error);
    ++shared_->inputs_created;
  }
  return std::make_unique<FakeInput>(shared_);
}

tl::expected<std::unique_ptr<midi::MidiOutput>, std::string> FakePortLibrary::create_output() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->init_error) return tl::unexpected(*shared_->init_error);
    ++shared_->outputs_created;
  }
  return std::make_unique<FakeOutput>(shared_, instrument_);
}

}  // namespace velmar::testing
