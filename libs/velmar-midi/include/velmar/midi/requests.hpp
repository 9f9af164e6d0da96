#pragma once
// The synchronous operations on an open connection: sending messages, requests with their
// time-outs and the program request's one retry, program writes and notes.

#include <chrono>
#include <cstdint>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/midi/connection.hpp"
#include "velmar/midi/error.hpp"

namespace velmar::midi {

// The pause after each program dump, so the instrument can store it.
inline constexpr std::chrono::milliseconds WRITE_PAUSE{150};

// Encodes the message and sends it as one run. SendFailed.
tl::expected<void, MidiError> send_message(MidiConnection& connection,
                                           const core::SysexMessage& message);

// The program of a slot; a timed-out first attempt is retried once. SendFailed / TimedOut
// ("program U1:05").
tl::expected<core::Program, MidiError> request_program(MidiConnection& connection,
                                                       std::uint8_t bank, std::uint8_t program);

// One attempt: drain, send, wait until a fixed deadline for the dump of that slot.
tl::expected<core::Program, MidiError> request_program_once(MidiConnection& connection,
                                                            std::uint8_t bank,
                                                            std::uint8_t program,
                                                            std::string_view awaited);

// The raw data of the global-parameters dump. SendFailed / TimedOut ("global parameters").
tl::expected<std::vector<std::uint8_t>, MidiError> request_global_parameters(
    MidiConnection& connection);

// The program in the edit buffer. SendFailed / TimedOut ("edit buffer").
tl::expected<core::Program, MidiError> request_edit_buffer(MidiConnection& connection);

// The payload (software version bytes) of the identity reply. SendFailed / TimedOut
// ("device inquiry reply").
tl::expected<std::vector<std::uint8_t>, MidiError> device_inquiry(MidiConnection& connection);

// Sends a program dump to a User slot, then sleeps `pause`. FactoryBankReadOnly (nothing sent)
// for banks 4-7; SendFailed (no pause).
tl::expected<void, MidiError> write_program(MidiConnection& connection, std::uint8_t bank,
                                            std::uint8_t program, const core::Program& data,
                                            std::chrono::milliseconds pause);

// Sends the program as an edit-buffer dump; no pause, no reply.
tl::expected<void, MidiError> send_edit_buffer(MidiConnection& connection,
                                               const core::Program& data);

// Channel 1-16 (0 counts as 1, above 16 as 16); note and velocity keep their low 7 bits.
tl::expected<void, MidiError> note_on(MidiConnection& connection, std::uint8_t channel,
                                      std::uint8_t note, std::uint8_t velocity);
tl::expected<void, MidiError> note_off(MidiConnection& connection, std::uint8_t channel,
                                       std::uint8_t note);

}  // namespace velmar::midi
