#include "panel_commands.hpp"

#include <charconv>
#include <system_error>
#include <utility>

#include "velmar/core/error.hpp"
#include "velmar/core/location.hpp"
#include "velmar/core/program.hpp"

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
  s = trim(s);
  const auto end = s.find_first_of(" \t");
  if (end == std::string_view::npos) return {s, {}};
  return {s.substr(0, end), trim(s.substr(end))};
}

}  // namespace

core::Program seeded_program(std::uint32_t seed) {
  core::Program p;
  // A different generator than default_program's, so that no seed gives a default sound.
  std::uint64_t x = 0xD1B54A32D192ED03ull ^ (static_cast<std::uint64_t>(seed) << 17);
  for (std::size_t i = 0; i < core::PROGRAM_SIZE; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    p[i] = static_cast<std::uint8_t>(x >> 32);
  }
  const std::string name = "Seed " + std::to_string(seed);
  (void)core::set_program_name(p, name);
  for (std::size_t i = 0; i < core::NAME_LENGTH; ++i) {
    p[core::LAYER_B_NAME_OFFSET + i] = static_cast<std::uint8_t>(i < name.size() ? name[i] : ' ');
  }
  return p;
}

std::string run_panel_command(SimulatedProphet& instrument, std::string_view line) {
  const auto [verb, rest] = split_word(line);
  if (verb != "rename" && verb != "set") {
    return "error: unknown command \"" + std::string(verb) + "\"";
  }
  const auto [slot_text, argument] = split_word(rest);
  auto slot = core::parse_location(slot_text);
  if (!slot) return "error: " + core::fmt_core_error(slot.error());
  const std::string slot_label = core::fmt_location(*slot);

  if (verb == "rename") {
    core::Program p = instrument.program(*slot);
    if (auto named = core::set_program_name(p, argument); !named) {
      return "error: " + core::fmt_core_error(named.error());
    }
    instrument.set_program(*slot, p);
    return "renamed " + slot_label + " " + core::program_name(p);
  }
  std::uint32_t seed = 0;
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
