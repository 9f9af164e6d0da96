#pragma once
// A simulated Prophet 12: eight banks of 99 programs, an edit buffer, global parameters and an
// identity, answering the SysEx requests of the librarian, with switches that make it misbehave
// the ways a real instrument or cable can. The transport is not part of the model: the in-process
// fake port library (fake_port_library.hpp) or the standalone program (velmar-prophet-sim)
// feeds it what the librarian sends and carries its answers back.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::testing {

using SimClock = std::chrono::steady_clock;
using SimBytes = std::vector<std::uint8_t>;

// One run the instrument received (a whole SysEx message or a 3-byte channel message).
struct ReceivedMessage {
  SimClock::time_point time;
  SimBytes bytes;
};

// When requests (program, edit buffer, global parameters, identity) go unanswered.
enum class Silence {
  Never,
  // A request is answered only when it repeats the request received just before it, so every
  // first attempt goes unanswered and a retry is answered.
  FirstAttempt,
  Always,
};

// Answering a program request with the dump of the next slot in the bank (U1:05 -> U1:06,
// U1:99 -> U1:01).
enum class WrongSlot {
  Never,
  Instead,  // only the wrong slot's dump
  Before,   // the wrong slot's dump, then the right one
};

// What becomes of a received program dump.
enum class WriteFault {
  None,
  Ignore,   // the slot keeps its old program
  Corrupt,  // stored with one byte changed, so reading it back differs
};

struct SimulatorFaults {
  Silence silence = Silence::Never;
  // Every reply leaves this long after the request arrived (longer than the reply time-out makes
  // it late).
  std::chrono::milliseconds reply_delay{0};
  WrongSlot wrong_slot = WrongSlot::Never;
  // 0: each message the instrument sends goes out in one run. Otherwise in runs of at most this
  // many bytes (the real input buffers hold 1024) with `between_pieces` sent as runs of their
  // own between them, e.g. {0xF8} timing clock or {0xFE} active sensing.
  std::size_t piece_size = 0;
  SimBytes between_pieces;
  // The librarian's k-th send (1-based, counting every run sent since the faults were set)
  // fails with `send_error`; 0: no send fails.
  std::size_t fail_send = 0;
  std::string send_error = "simulated send failure";
  WriteFault write_fault = WriteFault::None;
  // 0: `write_fault` hits every program dump; k: only the k-th dump received since the faults
  // were set, as a write that goes wrong part-way through.
  std::size_t write_fault_at = 0;
};

class SimulatedProphet {
 public:
  // Receives each run the instrument sends and how long after now it is to arrive.
  using Outlet = std::function<void(SimBytes run, SimClock::duration delay)>;

  // Every slot holds default_program(slot); the edit buffer holds default_program(U1:01).
  SimulatedProphet();

  // Distinct, deterministic contents per slot, named "Sim U1:05" and the like (Layer B "B U1:05").
  static core::Program default_program(core::Location location);

  core::Program program(core::Location location) const;
  void set_program(core::Location location, const core::Program& program);
  core::Program edit_buffer() const;
  void set_edit_buffer(const core::Program& program);
  SimBytes global_parameters() const;
  void set_global_parameters(SimBytes data);

  // core::DEVICE_ID (the keyboard, the default) or core::MODULE_FAMILY_ID in the identity reply.
  std::uint8_t family() const;
  void set_family(std::uint8_t family);
  // Software version bytes of the identity reply; default 1, 0, 4, 2.
  SimBytes version() const;
  void set_version(SimBytes version);

  SimulatorFaults faults() const;
  // Also restarts the counts of sends for `fail_send` and of dumps for `write_fault_at`.
  void set_faults(SimulatorFaults faults);

  // Every run received, with the time it arrived, oldest first; failed sends are not among them.
  std::vector<ReceivedMessage> received() const;
  void clear_received();

  // Transport side.
  void set_outlet(Outlet outlet);
  // One run the librarian sent to the instrument. The error is the send failure to report.
  tl::expected<void, std::string> receive(std::span<const std::uint8_t> run);
  // Sends a message the instrument was not asked for (e.g. a program dump), in pieces when the
  // faults say so, without the reply delay.
  void send_unsolicited(std::span<const std::uint8_t> message);

 private:
  struct Emission {
    SimBytes message;
    SimClock::duration delay;
  };
  std::vector<Emission> handle_locked(std::span<const std::uint8_t> run);
  void emit(const std::vector<Emission>& emissions, const SimulatorFaults& faults,
            const Outlet& outlet) const;

  mutable std::mutex mutex_;
  std::vector<core::Program> banks_;  // 8 x 99, bank-major
  core::Program edit_buffer_;
  SimBytes global_parameters_;
  std::uint8_t family_ = core::DEVICE_ID;
  SimBytes version_{1, 0, 4, 2};
  SimulatorFaults faults_;
  std::size_t sends_ = 0;
  std::size_t dumps_ = 0;
  std::optional<SimBytes> previous_request_;
  std::vector<ReceivedMessage> received_;
  Outlet outlet_;
};

}  // namespace velmar::testing
