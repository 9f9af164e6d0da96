/*
 * Turns one line of text into an inspection or a change of a SimulatedProphet and answers with one
 * line of text. run_panel_command splits off the verb, sends the commands without a slot to
 * received_line and fault_line, and handles the slot commands itself. Failures come back as text
 * starting with "error: ", and on those paths the instrument is left as it was. The parsing
 * helpers pass string_views into the caller's line, so that text must stay alive until the call
 * returns. Asking for the received runs also clears them, so two such requests in a row give
 * different answers.
 */
#include "panel_commands.hpp"

#include <charconv>
#include <chrono>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "velmar/core/error.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"

namespace velmar::testing {

namespace {

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The first blank-separated word, and the rest with its leading blanks removed.
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
  // Trimming first guarantees that a non-empty rest starts with a word. Blanks inside the
  // remainder survive: "rename U1:05 My  Pad" gives "rename" and "U1:05 My  Pad", and a second
  // split leaves the name "My  Pad" whole.
  s = trim(s);
  const auto end = s.find_first_of(" \t");
  if (end == std::string_view::npos) return {s, {}};
  return {s.substr(0, end), trim(s.substr(end))};
}

// Accepts plain decimal digits that fill the whole text; a sign, a blank or an overflow fails. For
// "3x" it returns false although `out` already holds 3, so use `out` only after true.
bool parse_count(std::string_view text, std::size_t& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  const auto parsed = std::from_chars(text.data(), end, out);
  return parsed.ec == std::errc{} && parsed.ptr == end;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// One received run in a few words: the SysEx kind and slot, or a channel message with its
// 1-based channel.
std::string describe(std::span<const std::uint8_t> run) {
  if (auto parsed = core::parse_message(run)) {
    return std::visit(
        [](const auto& m) -> std::string {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, core::ProgramDump>) {
            return "program-dump " + core::fmt_location(m.location());
          } else if constexpr (std::is_same_v<M, core::ProgramRequest>) {
            return "program-request " + core::fmt_location(m.location());
          } else if constexpr (std::is_same_v<M, core::EditBufferDump>) {
            return "edit-buffer-dump";
          } else if constexpr (std::is_same_v<M, core::EditBufferRequest>) {
            return "edit-buffer-request";
          } else if constexpr (std::is_same_v<M, core::GlobalParametersRequest>) {
            return "global-request";
          } else if constexpr (std::is_same_v<M, core::DeviceInquiry>) {
            return "device-inquiry";
          } else {
            return "sysex";
          }
        },
        *parsed);
  }
  // The mask lets both 0x8n and 0x9n through, note-off and note-on. A note-on with velocity 0
  // counts as off, as MIDI defines it. The bytes 94 48 64 become "note-on ch5 72 100".
  if (run.size() == 3 && (run[0] & 0xE0) == 0x80) {
    const bool on = (run[0] & 0xF0) == 0x90 && run[2] != 0;
    return fmt::format("note-{} ch{} {} {}", on ? "on" : "off", (run[0] & 0x0F) + 1, run[1],
                       run[2]);
  }
  return hex(run);
}

// Works on its own copy of the runs, so clearing the instrument's list does not touch what is
// printed. Times are whole milliseconds since the first run in this answer, which therefore shows
// +0. With no runs the loop, and with it front(), is skipped and the answer is "received 0:".
std::string received_line(SimulatedProphet& instrument) {
  const std::vector<ReceivedMessage> runs = instrument.received();
  instrument.clear_received();
  std::string out = fmt::format("received {}:", runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(runs[i].time -
                                                                          runs.front().time);
    out += fmt::format("{} +{} {}", i == 0 ? "" : ";", ms.count(), describe(runs[i].bytes));
  }
  return out;
}

std::string fault_line(SimulatedProphet& instrument, std::string_view rest) {
  const auto [kind, argument] = split_word(rest);
  // Starts from default faults on each command, so an earlier fault is not carried into the new
  // setting.
  SimulatorFaults faults;
  if (kind == "none" && argument.empty()) {
    instrument.set_faults(faults);
    return "fault none";
  }
  if (kind == "silent" && argument.empty()) {
    faults.silence = Silence::Always;
    instrument.set_faults(faults);
    return "fault silent";
  }
  if (kind != "corrupt-write" && kind != "ignore-write") {
    return "error: the fault must be none, silent, corrupt-write <k> or ignore-write <k>";
  }
  // Dumps are counted from 1, so 0 is refused along with text that is not a number; set_faults has
  // not been called yet at this point.
  if (!parse_count(argument, faults.write_fault_at) || faults.write_fault_at == 0) {
    return "error: <k> must count the program dumps from 1, not \"" + std::string(argument) +
           "\"";
  }
  faults.write_fault = kind == "corrupt-write" ? WriteFault::Corrupt : WriteFault::Ignore;
  instrument.set_faults(faults);
  return fmt::format("fault {} {}", kind, faults.write_fault_at);
}

}  // namespace

core::Program seeded_program(std::uint32_t seed) {
  core::Program p;
  // A different generator than default_program's, so that no seed gives a default sound.
  std::uint64_t x = 0xD1B54A32D192ED03ull ^ (static_cast<std::uint64_t>(seed) << 17);
  // The state must not be zero, since these xor-shift steps would then yield zeros forever. The
  // seed reaches only bits 17 to 48, so the constant's top bits keep it nonzero, and different
  // seeds start from different states.
  for (std::size_t i = 0; i < core::PROGRAM_SIZE; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    p[i] = static_cast<std::uint8_t>(x >> 32);
  }
  // The names go in after the fill, which would otherwise overwrite them. The longest, "Seed
  // 4294967295", has 15 characters.
  const std::string name = "Seed " + std::to_string(seed);
  (void)core::set_program_name(p, name);
  // Writes the same name for Layer B, padded with spaces so that no generated bytes remain in the
  // field.
  for (std::size_t i = 0; i < core::NAME_LENGTH; ++i) {
    p[core::LAYER_B_NAME_OFFSET + i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
  }
  return p;
}

std::string run_panel_command(SimulatedProphet& instrument, std::string_view line) {
  const auto [verb, rest] = split_word(line);
  // Commands without a slot are dealt with before the slot is parsed. "received" with anything
  // after it falls through to the unknown-command error.
  if (verb == "received" && rest.empty()) return received_line(instrument);
  if (verb == "fault") return fault_line(instrument, rest);
  if (verb != "rename" && verb != "set" && verb != "dump") {
    return "error: unknown command \"" + std::string(verb) + "\"";
  }
  const auto [slot_text, argument] = split_word(rest);
  auto slot = core::parse_location(slot_text);
  if (!slot) return "error: " + core::fmt_core_error(slot.error());
  const std::string slot_label = core::fmt_location(*slot);

  if (verb == "dump") return "dump " + slot_label + " " + hex(instrument.program(*slot).bytes());
  if (verb == "rename") {
    // Edits a copy and stores it only once the name is accepted, so a refused name leaves the slot
    // unchanged.
    core::Program p = instrument.program(*slot);
    if (auto named = core::set_program_name(p, argument); !named) {
      return "error: " + core::fmt_core_error(named.error());
    }
    instrument.set_program(*slot, p);
    return "renamed " + slot_label + " " + core::program_name(p);
  }
  std::uint32_t seed = 0;
  // Parses straight into 32 bits, so 4294967296 is refused as out of range instead of wrapping to
  // 0, and the end check refuses "12x".
  const bool number = [&] {
    if (argument.empty()) return false;
    const char* end = argument.data() + argument.size();
    const auto parsed = std::from_chars(argument.data(), end, seed);
    return parsed.ec == std::errc{} && parsed.ptr == end;
  }();
  if (!number) {
    return "error: the seed must be a number from 0 to 4294967295, not \"" +
           std::string(argument) + "\"";
  }
  const core::Program p = seeded_program(seed);
  instrument.set_program(*slot, p);
  return "set " + slot_label + " " + core::program_name(p);
}

}  // namespace velmar::testing
