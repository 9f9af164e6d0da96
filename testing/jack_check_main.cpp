// Drives the real RtMidi path against a running velmar-prophet-sim: lists the ports, opens the
// pair by name fragment, identifies the instrument, reads U1:05, writes U4:99 and reads it back.
// Exit status 0 when every step did what it should.
// With --no-server (no JACK server running) it checks instead that a missing server makes the
// JACK API fail to initialise rather than answer with an empty port list.

#include <cstdio>
#include <string>
#include <vector>

#include "simulated_prophet.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/core/text.hpp"
#include "velmar/midi/midi.hpp"

namespace {

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what.c_str());
  if (!ok) ++failures;
}

bool contains_prophet(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    if (velmar::text::to_lower(n).find("prophet 12") != std::string::npos) return true;
  }
  return false;
}

bool lower_case_contains(const std::string& text, const std::string& fragment) {
  return velmar::text::to_lower(text).find(fragment) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmar;
  midi::PortLibrary& library = midi::rtmidi_port_library();

  if (argc > 1 && std::string(argv[1]) == "--no-server") {
    auto ports = midi::port_names(library);
    if (ports) {
      std::printf("skipped: another MIDI API initialised\n");
      return 0;
    }
    const std::string text = ports.error().message();
    check(ports.error().kind == midi::MidiErrorKind::InitFailed &&
              text.find("could not initialise MIDI: ") == 0 &&
              lower_case_contains(text, "jack"),
          "without a server: " + text);
    return failures == 0 ? 0 : 1;
  }

  auto ports = midi::port_names(library);
  if (!ports) {
    check(false, "listing ports: " + ports.error().message());
    return 1;
  }
  for (const auto& n : ports->inputs) std::printf("input: %s\n", n.c_str());
  for (const auto& n : ports->outputs) std::printf("output: %s\n", n.c_str());
  check(contains_prophet(ports->inputs) && contains_prophet(ports->outputs),
        "the simulator's ports are listed");

  auto connection = midi::open_connection(library, "prophet 12", "PROPHET 12");
  if (!connection) {
    check(false, "opening the ports: " + connection.error().message());
    return 1;
  }

  auto identity = midi::device_inquiry(*connection);
  check(identity && core::version_string(*identity) == "1.0.4.2",
        identity ? "device inquiry answers version " + core::version_string(*identity)
                 : "device inquiry: " + identity.error().message());

  auto u1_05 = midi::request_program(*connection, 0, 4);
  check(u1_05 && *u1_05 == testing::SimulatedProphet::default_program({0, 4}),
        u1_05 ? "U1:05 reads as " + core::program_name(*u1_05)
              : "reading U1:05: " + u1_05.error().message());

  core::Program written = testing::SimulatedProphet::default_program({2, 7});
  (void)core::set_program_name(written, "Written over JACK");
  auto write = midi::write_program(*connection, 3, 98, written, midi::WRITE_PAUSE);
  check(write.has_value(), write ? "U4:99 written" : "writing U4:99: " + write.error().message());

  auto back = midi::request_program(*connection, 3, 98);
  check(back && *back == written,
        back ? "U4:99 reads back as " + core::program_name(*back)
             : "reading U4:99 back: " + back.error().message());

  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
