/*
 * Sends SysEx requests and short note messages over a MidiConnection and waits for the matching
 * replies. The request functions go through request_once, which encodes and sends by way of
 * send_message and then reads c.replies until a message fits or the deadline passes. Each passes a
 * small function that picks its own kind of dump out of the parsed messages. Writes and notes use
 * the same sending path but wait for no reply. The draining before a request means one connection
 * can serve one request at a time.
 */
#include "velmar/midi/requests.hpp"

#include <array>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "velmar/core/location.hpp"

namespace velmar::midi {

namespace {

// Both a missing output and an error from the port come back as send_failed, so callers can tell
// them from a silent instrument.
tl::expected<void, MidiError> send_run(MidiConnection& c, std::span<const std::uint8_t> run) {
  if (!c.output) return tl::unexpected(MidiError::send_failed("the output port is not open"));
  auto sent = c.output->send(run);
  if (!sent) return tl::unexpected(MidiError::send_failed(sent.error()));
  return {};
}

// One request attempt: drain what is waiting, send, then take messages until `accept` answers
// one or the deadline (fixed once the send returned) passes.
template <typename Answer, typename Accept>
tl::expected<Answer, MidiError> request_once(MidiConnection& c, const core::SysexMessage& request,
                                             std::string_view awaited, Accept accept) {
  // Without this, a dump left over from an earlier request could pass for the answer to this one.
  c.replies.drain();
  if (auto sent = send_message(c, request); !sent) return tl::unexpected(sent.error());
  const auto deadline = std::chrono::steady_clock::now() + c.reply_timeout;
  for (;;) {
    Received r = c.replies.receive_until(deadline);
    // A closed channel (Disconnected) is reported as a timeout too, but without waiting for the
    // deadline.
    if (r.status != ReceiveStatus::Message) return tl::unexpected(MidiError::timed_out(awaited));
    auto parsed = core::parse_message(r.message);
    // Messages that do not parse, and those `accept` turns down, are skipped without moving the
    // deadline.
    if (!parsed) continue;
    if (std::optional<Answer> answer = accept(*parsed)) return std::move(*answer);
  }
}

}  // namespace

tl::expected<void, MidiError> send_message(MidiConnection& connection,
                                           const core::SysexMessage& message) {
  // Kept in a local because send_run takes a span, which does not own the bytes.
  const core::Bytes bytes = core::encode_message(message);
  return send_run(connection, bytes);
}

tl::expected<core::Program, MidiError> request_program_once(MidiConnection& connection,
                                                            std::uint8_t bank,
                                                            std::uint8_t program,
                                                            std::string_view awaited) {
  return request_once<core::Program>(
      connection, core::ProgramRequest{bank, program}, awaited,
      [&](const core::SysexMessage& m) -> std::optional<core::Program> {
        const auto* dump = std::get_if<core::ProgramDump>(&m);
        // Both numbers must match: after a timed-out request for another slot, its dump may still
        // arrive during this one.
        if (dump && dump->bank == bank && dump->program == program) return dump->data;
        return std::nullopt;
      });
}

tl::expected<core::Program, MidiError> request_program(MidiConnection& connection,
                                                       std::uint8_t bank, std::uint8_t program) {
  const std::string awaited =
      fmt::format("program {}", core::fmt_location(core::Location{bank, program}));
  auto first = request_program_once(connection, bank, program, awaited);
  // Only a timeout is worth a second attempt; a failed send is answered at once. As the retry has
  // a deadline of its own, a silent instrument costs up to twice reply_timeout.
  if (first || first.error().kind != MidiErrorKind::TimedOut) return first;
  return request_program_once(connection, bank, program, awaited);
}

tl::expected<std::vector<std::uint8_t>, MidiError> request_global_parameters(
    MidiConnection& connection) {
  return request_once<std::vector<std::uint8_t>>(
      connection, core::GlobalParametersRequest{}, "global parameters",
      [](const core::SysexMessage& m) -> std::optional<std::vector<std::uint8_t>> {
        // An empty dump still counts as an answer, since the optional then holds an empty vector.
        if (const auto* dump = std::get_if<core::GlobalParametersDump>(&m)) return dump->data;
        return std::nullopt;
      });
}

tl::expected<core::Program, MidiError> request_edit_buffer(MidiConnection& connection) {
  return request_once<core::Program>(
      connection, core::EditBufferRequest{}, "edit buffer",
      [](const core::SysexMessage& m) -> std::optional<core::Program> {
        // This dump names no slot, so the first one to arrive is taken.
        if (const auto* dump = std::get_if<core::EditBufferDump>(&m)) return dump->data;
        return std::nullopt;
      });
}

tl::expected<std::vector<std::uint8_t>, MidiError> device_inquiry(MidiConnection& connection) {
  return request_once<std::vector<std::uint8_t>>(
      connection, core::DeviceInquiry{}, "device inquiry reply",
      [](const core::SysexMessage& m) -> std::optional<std::vector<std::uint8_t>> {
        if (const auto* reply = std::get_if<core::DeviceInquiryReply>(&m)) return reply->payload;
        return std::nullopt;
      });
}

tl::expected<void, MidiError> write_program(MidiConnection& connection, std::uint8_t bank,
                                            std::uint8_t program, const core::Program& data,
                                            std::chrono::milliseconds pause) {
  // Refused before anything is sent, so the instrument never sees the write and the pause is not
  // slept.
  if (core::is_factory_bank(bank)) {
    return tl::unexpected(MidiError::factory_bank_read_only(core::Location{bank, program}));
  }
  if (auto sent = send_message(connection, core::ProgramDump{bank, program, data}); !sent) {
    return sent;
  }
  // Blocks the calling thread after a successful send, so that writes in a row are spaced by at
  // least `pause`.
  std::this_thread::sleep_for(pause);
  return {};
}

tl::expected<void, MidiError> send_edit_buffer(MidiConnection& connection,
                                               const core::Program& data) {
  return send_message(connection, core::EditBufferDump{data});
}

namespace {

std::uint8_t channel_nibble(std::uint8_t channel) {
  // Channels count from 1 to 16 and outsiders are clamped: 0 and 1 give 0, 16 and 17 give 15.
  if (channel == 0) channel = 1;
  if (channel > 16) channel = 16;
  return static_cast<std::uint8_t>(channel - 1);
}

}  // namespace

tl::expected<void, MidiError> note_on(MidiConnection& connection, std::uint8_t channel,
                                      std::uint8_t note, std::uint8_t velocity) {
  // Channel 16 gives 0x90 | 15 = 0x9F. Note and velocity are masked, not clamped, to keep the top
  // bit clear: note 200 becomes 72, and velocity 128 becomes 0, which MIDI receivers take as a
  // note-off.
  const std::array<std::uint8_t, 3> run{static_cast<std::uint8_t>(0x90 | channel_nibble(channel)),
                                        static_cast<std::uint8_t>(note & 0x7F),
                                        static_cast<std::uint8_t>(velocity & 0x7F)};
  return send_run(connection, run);
}

tl::expected<void, MidiError> note_off(MidiConnection& connection, std::uint8_t channel,
                                       std::uint8_t note) {
  // The third byte is the release velocity, sent as 0.
  const std::array<std::uint8_t, 3> run{static_cast<std::uint8_t>(0x80 | channel_nibble(channel)),
                                        static_cast<std::uint8_t>(note & 0x7F), 0};
  return send_run(connection, run);
}

}  // namespace velmar::midi
