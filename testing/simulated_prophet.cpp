/*
 * Models the instrument as state behind one mutex and turns each incoming run into state changes
 * and replies. A run enters through receive, which counts and logs it, has handle_locked parse it
 * and collect the replies, and then passes them to emit after unlocking. Faults act at different
 * points on that path: a failed send before logging, silence, wrong slots and write faults while
 * handling, and splitting into pieces on the way out. The outlet is called without the mutex held,
 * so it may sleep or call back into the object.
 */
#include "simulated_prophet.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <variant>

#include "velmar/core/sysex.hpp"

namespace velmar::testing {

namespace {

constexpr std::size_t SLOT_COUNT =
    static_cast<std::size_t>(core::BANK_COUNT) * core::PROGRAMS_PER_BANK;

// Maps a location to its place in `banks_`, bank by bank: {1, 10} gives 1 * 99 + 10 = 109. The
// remainders keep the index inside the vector by wrapping a bank or program that is too large.
std::size_t slot_index(core::Location l) {
  return static_cast<std::size_t>(l.bank % core::BANK_COUNT) * core::PROGRAMS_PER_BANK +
         l.program % core::PROGRAMS_PER_BANK;
}

// Writes exactly NAME_LENGTH bytes: a shorter name is padded with spaces, which overwrites
// whatever was there, and a longer one is cut.
void write_name(core::Program& p, std::size_t offset, std::string_view name) {
  for (std::size_t i = 0; i < core::NAME_LENGTH; ++i) {
    p[offset + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : std::uint8_t{' '};
  }
}

// Picks out the messages that expect an answer. Only these are subject to silence and remembered
// as the previous request; dumps are not.
bool is_request(const core::SysexMessage& m) {
  return std::holds_alternative<core::ProgramRequest>(m) ||
         std::holds_alternative<core::EditBufferRequest>(m) ||
         std::holds_alternative<core::GlobalParametersRequest>(m) ||
         std::holds_alternative<core::DeviceInquiry>(m);
}

}  // namespace

SimulatedProphet::SimulatedProphet() {
  banks_.reserve(SLOT_COUNT);
  // Bank outside, program inside: the push order must match slot_index, or programs would be found
  // under the wrong location.
  for (std::uint8_t b = 0; b < core::BANK_COUNT; ++b) {
    for (std::uint8_t p = 0; p < core::PROGRAMS_PER_BANK; ++p) {
      banks_.push_back(default_program({b, p}));
    }
  }
  edit_buffer_ = default_program({0, 0});
  global_parameters_.resize(64);
  for (std::size_t i = 0; i < global_parameters_.size(); ++i) {
    // A recognisable pattern held to 7 bits, the range of a MIDI data byte: 1, 6, 11 and so on up
    // to 126 at index 25, then 131 & 0x7F = 3.
    global_parameters_[i] = static_cast<std::uint8_t>((i * 5 + 1) & 0x7F);
  }
}

// Fills the program from a fixed generator seeded with the location, so tests can compute a slot's
// expected contents without asking an instrument.
core::Program SimulatedProphet::default_program(core::Location l) {
  core::Program p;
  // Full 8-bit values so that the 7-bit packing is exercised.
  std::uint32_t x = 0x9E3779B9u ^ (static_cast<std::uint32_t>(l.bank) << 8 | l.program);
  for (std::size_t i = 0; i < core::PROGRAM_SIZE; ++i) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after very few steps.
    p[i] = static_cast<std::uint8_t>(x >> 24);
  }
  const std::string where = core::fmt_location(l);
  // Written after the fill, which would otherwise overwrite the names. Location {0, 4} gives "Sim
  // U1:05" and "B U1:05".
  write_name(p, core::LAYER_A_NAME_OFFSET, "Sim " + where);
  write_name(p, core::LAYER_B_NAME_OFFSET, "B " + where);
  return p;
}

// Returns a copy made under the lock, as the other getters do, so the caller's value doesn't
// change when another thread writes.
core::Program SimulatedProphet::program(core::Location l) const {
  std::lock_guard lock(mutex_);
  return banks_[slot_index(l)];
}
void SimulatedProphet::set_program(core::Location l, const core::Program& p) {
  std::lock_guard lock(mutex_);
  banks_[slot_index(l)] = p;
}
core::Program SimulatedProphet::edit_buffer() const {
  std::lock_guard lock(mutex_);
  return edit_buffer_;
}
void SimulatedProphet::set_edit_buffer(const core::Program& p) {
  std::lock_guard lock(mutex_);
  edit_buffer_ = p;
}
SimBytes SimulatedProphet::global_parameters() const {
  std::lock_guard lock(mutex_);
  return global_parameters_;
}
void SimulatedProphet::set_global_parameters(SimBytes data) {
  std::lock_guard lock(mutex_);
  global_parameters_ = std::move(data);
}
std::uint8_t SimulatedProphet::family() const {
  std::lock_guard lock(mutex_);
  return family_;
}
void SimulatedProphet::set_family(std::uint8_t family) {
  std::lock_guard lock(mutex_);
  family_ = family;
}
SimBytes SimulatedProphet::version() const {
  std::lock_guard lock(mutex_);
  return version_;
}
void SimulatedProphet::set_version(SimBytes version) {
  std::lock_guard lock(mutex_);
  version_ = std::move(version);
}
SimulatorFaults SimulatedProphet::faults() const {
  std::lock_guard lock(mutex_);
  return faults_;
}
void SimulatedProphet::set_faults(SimulatorFaults faults) {
  std::lock_guard lock(mutex_);
  faults_ = std::move(faults);
  // Also forgets the previous request, so under Silence::FirstAttempt the next request counts as a
  // first attempt even if it repeats the last one.
  sends_ = 0;
  dumps_ = 0;
  previous_request_.reset();
}
std::vector<ReceivedMessage> SimulatedProphet::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}
void SimulatedProphet::clear_received() {
  std::lock_guard lock(mutex_);
  received_.clear();
}
// Affects later messages only; a receive already past its locked part goes on with the copy it
// took.
void SimulatedProphet::set_outlet(Outlet outlet) {
  std::lock_guard lock(mutex_);
  outlet_ = std::move(outlet);
}

// Returns only after the outlet has been called for every reply. An error means the run was
// neither logged nor handled.
tl::expected<void, std::string> SimulatedProphet::receive(std::span<const std::uint8_t> run) {
  std::vector<Emission> emissions;
  SimulatorFaults faults;
  Outlet outlet;
  {
    std::lock_guard lock(mutex_);
    // Counted before the test, which makes `fail_send` 1-based. The test is for equality, so with
    // 2 the first send passes, the second fails and the third passes again.
    ++sends_;
    if (faults_.fail_send != 0 && sends_ == faults_.fail_send) {
      return tl::unexpected(faults_.send_error);
    }
    received_.push_back({SimClock::now(), SimBytes(run.begin(), run.end())});
    emissions = handle_locked(run);
    // Copies let emit run unlocked and keep one set of faults for the whole reply, even if
    // set_faults is called meanwhile.
    faults = faults_;
    outlet = outlet_;
  }
  emit(emissions, faults, outlet);
  return {};
}

// Takes neither silence nor the counters into account; of the faults, only the splitting into
// pieces applies.
void SimulatedProphet::send_unsolicited(std::span<const std::uint8_t> message) {
  SimulatorFaults faults;
  Outlet outlet;
  {
    std::lock_guard lock(mutex_);
    faults = faults_;
    outlet = outlet_;
  }
  emit({{SimBytes(message.begin(), message.end()), SimClock::duration::zero()}}, faults, outlet);
}

// The caller must hold `mutex_`. Returns the replies in sending order rather than sending them,
// since the outlet must not be called under the lock.
std::vector<SimulatedProphet::Emission> SimulatedProphet::handle_locked(
    std::span<const std::uint8_t> run) {
  auto parsed = core::parse_message(run);
  if (!parsed) return {};  // notes and anything foreign: logged, nothing else
  const core::SysexMessage& message = *parsed;

  if (is_request(message)) {
    SimBytes bytes(run.begin(), run.end());
    // Compares whole messages and then remembers this one whether or not it is answered. For A, A,
    // A the second and third are answered; for A, B, A none is.
    const bool repeat = previous_request_ && *previous_request_ == bytes;
    previous_request_ = std::move(bytes);
    // Sits inside the request branch, so a silent instrument still stores the dumps it is sent.
    if (faults_.silence == Silence::Always) return {};
    if (faults_.silence == Silence::FirstAttempt && !repeat) return {};
  }

  const SimClock::duration delay = faults_.reply_delay;
  std::vector<Emission> out;
  auto reply = [&](const core::SysexMessage& m) {
    out.push_back({core::encode_message(m), delay});
  };

  if (const auto* req = std::get_if<core::ProgramRequest>(&message)) {
    const core::Location right = req->location();
    // The remainder stays within the bank: program 98 becomes 99 % 99 = 0, the bank's first slot.
    const core::Location wrong{right.bank,
                               static_cast<std::uint8_t>((right.program + 1) %
                                                         core::PROGRAMS_PER_BANK)};
    // The wrong dump goes first. Before passes both tests and sends two dumps, Instead only this
    // one, Never only the next.
    if (faults_.wrong_slot != WrongSlot::Never) {
      reply(core::ProgramDump{wrong.bank, wrong.program, banks_[slot_index(wrong)]});
    }
    if (faults_.wrong_slot != WrongSlot::Instead) {
      reply(core::ProgramDump{right.bank, right.program, banks_[slot_index(right)]});
    }
  } else if (std::holds_alternative<core::EditBufferRequest>(message)) {
    reply(core::EditBufferDump{edit_buffer_});
  } else if (std::holds_alternative<core::GlobalParametersRequest>(message)) {
    reply(core::GlobalParametersDump{global_parameters_});
  } else if (std::holds_alternative<core::DeviceInquiry>(message)) {
    SimBytes bytes = core::encode_message(core::DeviceInquiryReply{version_});
    // The reply is encoded from the version alone, so the family is put into the finished bytes.
    bytes[6] = family_;  // F0 7E 7F 06 02 01 <family> ...
    out.push_back({std::move(bytes), delay});
  } else if (const auto* dump = std::get_if<core::ProgramDump>(&message)) {
    core::Program stored = dump->data;
    // Counts every program dump, including ones a fault then ignores, so `write_fault_at` refers
    // to the order of arrival.
    ++dumps_;
    const bool hit = faults_.write_fault_at == 0 || faults_.write_fault_at == dumps_;
    switch (hit ? faults_.write_fault : WriteFault::None) {
      case WriteFault::None:
        banks_[slot_index(dump->location())] = stored;
        break;
      case WriteFault::Ignore:
        break;
      case WriteFault::Corrupt:
        // Flipping one bit guarantees a difference from what was sent, whatever the byte was.
        stored[0] = static_cast<std::uint8_t>(stored[0] ^ 0x01);
        banks_[slot_index(dump->location())] = stored;
        break;
    }
  } else if (const auto* edit = std::get_if<core::EditBufferDump>(&message)) {
    // Edit buffer dumps are neither counted nor touched by the write faults.
    edit_buffer_ = edit->data;
  }
  return out;
}

void SimulatedProphet::emit(const std::vector<Emission>& emissions, const SimulatorFaults& faults,
                            const Outlet& outlet) const {
  // Without an outlet the replies are dropped, but the state changes made by the message remain.
  if (!outlet) return;
  for (const Emission& e : emissions) {
    if (faults.piece_size == 0 || e.message.size() <= faults.piece_size) {
      outlet(e.message, e.delay);
      continue;
    }
    // A message of 1178 bytes with `piece_size` 1024 goes out as 1024 bytes, the filler if there
    // is one, and the remaining 154.
    for (std::size_t at = 0; at < e.message.size(); at += faults.piece_size) {
      // `at > 0` puts the filler only between pieces, never before the first or after the last.
      if (at > 0 && !faults.between_pieces.empty()) outlet(faults.between_pieces, e.delay);
      const std::size_t n = std::min(faults.piece_size, e.message.size() - at);
      const auto first = e.message.begin() + static_cast<std::ptrdiff_t>(at);
      outlet(SimBytes(first, first + static_cast<std::ptrdiff_t>(n)), e.delay);
    }
  }
}

}  // namespace velmar::testing
