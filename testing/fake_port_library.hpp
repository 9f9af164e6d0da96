#pragma once
// An in-process port library whose "Prophet 12" ports lead to a SimulatedProphet. Replies are
// delivered on a thread of its own, as a real library's callback thread would.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "simulated_prophet.hpp"
#include "velmar/midi/port_library.hpp"

namespace velmar::testing {

struct FakePort {
  std::optional<std::string> name;  // nullopt: reading the name fails
  bool instrument = true;           // false: a port that leads nowhere
};

// One successful connect, in order.
struct ConnectRecord {
  bool input = true;
  std::size_t port = 0;  // index among every port listed of that kind, unreadable ones included
  std::string connection_name;
};

// The instrument must outlive the library and every connection opened through it.
class FakePortLibrary : public midi::PortLibrary {
 public:
  // One input and one output, both named "Prophet 12" and leading to the instrument.
  explicit FakePortLibrary(SimulatedProphet& instrument);
  ~FakePortLibrary() override;
  FakePortLibrary(const FakePortLibrary&) = delete;
  FakePortLibrary& operator=(const FakePortLibrary&) = delete;

  void set_inputs(std::vector<FakePort> ports);
  void set_outputs(std::vector<FakePort> ports);
  // create_input and create_output fail with this text.
  void set_init_error(std::optional<std::string> text);
  // Connecting an input / an output fails with this text.
  void set_input_connect_error(std::optional<std::string> text);
  void set_output_connect_error(std::optional<std::string> text);

  std::size_t open_inputs() const;
  std::size_t open_outputs() const;
  std::vector<ConnectRecord> connects() const;
  // Every port closed, in the order they were closed.
  std::vector<ConnectRecord> closes() const;
  // With a client name: while a port opened through the library is open, it is listed as
  // "<client>:<connection name>" among the ports of the other kind, before the others, the way
  // JACK shows a program's own ports. Such a port leads nowhere. nullopt (the default): not listed.
  void show_own_ports(std::optional<std::string> client);
  // How many input / output objects were created so far.
  std::size_t inputs_created() const;
  std::size_t outputs_created() const;

  // The instrument is unplugged and plugged in again: the connections open now lead nowhere
  // from here on (their sends vanish without an error, as under JACK, and nothing reaches their
  // inputs), while ports opened afterwards reach the instrument again under the same names.
  void replug();

  // Blocks until every run scheduled so far has been handed to the open inputs.
  void wait_until_delivered();

  tl::expected<std::unique_ptr<midi::MidiInput>, std::string> create_input() override;
  tl::expected<std::unique_ptr<midi::MidiOutput>, std::string> create_output() override;

  struct Shared;

 private:
  SimulatedProphet& instrument_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmar::testing
