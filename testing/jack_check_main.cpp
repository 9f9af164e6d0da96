// Drives the real RtMidi path against a running velmar-prophet-sim: lists the ports, opens the
// pair by name fragment, identifies the instrument, reads U1:05, writes U4:99 and reads it back,
// and checks that the program's own ports, which the system lists while they are open, are left
// out of the listing and of the indexes a connection is opened by.
// Exit status 0 when every step did what it should.
// With --no-server (no JACK server running) it checks instead that a missing server makes the
// JACK API fail to initialise rather than answer with an empty port list; it exits with
// NOT_CHECKED when another MIDI API initialises instead, so that nothing can be said about JACK.
// With --outlive-server <file> it connects, lists, prints "ready" and waits for the file, which
// says that the server has been stopped; then the listing must report the failure, and the
// connection and the listing objects made before must close without bringing the process down.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "simulated_prophet.hpp"
#include "velmar/core/program.hpp"
#include "velmar/core/sysex.hpp"
#include "velmar/core/text.hpp"
#include "velmar/midi/midi.hpp"

namespace {

constexpr int NOT_CHECKED = 77;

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

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Every name of one kind as the system lists it, the program's own ports included.
template <typename Set>
std::vector<std::string> every_name(Set& set) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < set.port_count(); ++i) {
    if (auto name = set.port_name(i)) out.push_back(*name);
  }
  return out;
}

std::size_t count_own(const std::vector<std::string>& names) {
  std::size_t n = 0;
  for (const auto& name : names) n += velmar::midi::is_own_port_name(name) ? 1 : 0;
  return n;
}

std::size_t count_mentions(const std::vector<std::string>& names) {
  std::size_t n = 0;
  for (const auto& name : names) n += lower_case_contains(name, "velmar-") ? 1 : 0;
  return n;
}

// The index of the one name containing "prophet 12", as text.
std::string prophet_index(const std::vector<std::string>& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (lower_case_contains(names[i], "prophet 12")) return std::to_string(i);
  }
  return "none";
}

void check_own_ports_left_out(velmar::midi::PortLibrary& library) {
  using namespace velmar;
  auto raw_in = library.create_input();
  auto raw_out = library.create_output();
  if (!raw_in || !raw_out) {
    check(false, "creating objects to list every port");
    return;
  }
  // Both the one-shot listing and the kept objects of the commands.
  midi::PortLister lister(library);
  auto kept = lister.list();
  auto once = midi::port_names(library);
  const std::vector<std::string> all_in = every_name(**raw_in);
  const std::vector<std::string> all_out = every_name(**raw_out);
  check(count_own(all_in) == 1 && count_own(all_out) == 1,
        "while connected the system lists our own ports: inputs [" + joined(all_in) +
            "], outputs [" + joined(all_out) + "]");
  for (const auto* listed : {&kept, &once}) {
    if (!*listed) {
      check(false, "listing while connected: " + midi::fmt_midi_error(listed->error()));
      continue;
    }
    check(count_mentions((*listed)->inputs) == 0 && count_mentions((*listed)->outputs) == 0 &&
              (*listed)->inputs.size() + 1 == all_in.size() &&
              (*listed)->outputs.size() + 1 == all_out.size(),
          std::string(listed == &kept ? "kept" : "one-shot") +
              " listing leaves them out: inputs [" + joined((*listed)->inputs) + "], outputs [" +
              joined((*listed)->outputs) + "]");
  }
}

}  // namespace

int outlive_server(velmar::midi::PortLibrary& library, const std::filesystem::path& gone_file) {
  using namespace velmar;
  // The simulator started with --model module runs too by now.
  auto connection = midi::open_connection(library, "prophet 12 out", "prophet 12 in");
  if (!connection) {
    check(false, "opening the ports: " + midi::fmt_midi_error(connection.error()));
    return 1;
  }
  // Renews its objects on every call.
  midi::PortLister lister(library, std::chrono::seconds(0));
  if (auto listed = lister.list(); !listed) {
    check(false, "listing: " + midi::fmt_midi_error(listed.error()));
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = std::filesystem::exists(gone_file);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  check(gone, "the server was stopped");
  (void)lister.list();  // starts a renewal, which finds no server
  lister.wait_for_renewal();
  auto after = lister.list();
  check(!after && after.error().kind == midi::MidiErrorKind::InitFailed,
        after ? "the listing still answers without a server"
              : "without a server the listing fails: " + midi::fmt_midi_error(after.error()));
  *connection = midi::MidiConnection();
  check(true, "the connection made before closed");
  return failures == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  using namespace velmar;
  midi::PortLibrary& library = midi::rtmidi_port_library();

  if (argc > 2 && std::string(argv[1]) == "--outlive-server") {
    return outlive_server(library, argv[2]);
  }

  if (argc > 1 && std::string(argv[1]) == "--no-server") {
    auto ports = midi::port_names(library);
    if (ports) {
      std::printf("not checked: another MIDI API initialised without a JACK server\n");
      return NOT_CHECKED;
    }
    const std::string text = midi::fmt_midi_error(ports.error());
    check(ports.error().kind == midi::MidiErrorKind::InitFailed &&
              text.find("could not initialise MIDI: ") == 0 &&
              lower_case_contains(text, "jack"),
          "without a server: " + text);
    return failures == 0 ? 0 : 1;
  }

  auto ports = midi::port_names(library);
  if (!ports) {
    check(false, "listing ports: " + midi::fmt_midi_error(ports.error()));
    return 1;
  }
  for (const auto& n : ports->inputs) std::printf("input: %s\n", n.c_str());
  for (const auto& n : ports->outputs) std::printf("output: %s\n", n.c_str());
  check(contains_prophet(ports->inputs) && contains_prophet(ports->outputs),
        "the simulator's ports are listed");

  auto connection = midi::open_connection(library, "prophet 12", "PROPHET 12");
  if (!connection) {
    check(false, "opening the ports: " + midi::fmt_midi_error(connection.error()));
    return 1;
  }

  check_own_ports_left_out(library);

  // The indexes of a listing made while connected open the instrument once the old pair is
  // closed, as the connect command does.
  auto listed = midi::port_names(library);
  if (!listed) {
    check(false, "listing while connected: " + midi::fmt_midi_error(listed.error()));
    return 1;
  }
  *connection = midi::MidiConnection();  // closes the pair
  connection = midi::open_connection(library, prophet_index(listed->inputs),
                                     prophet_index(listed->outputs));
  if (!connection) {
    check(false, "reopening by the indexes of that listing: " +
                     midi::fmt_midi_error(connection.error()));
    return 1;
  }
  check(true, "reopened by the indexes of a listing made while connected");

  auto identity = midi::device_inquiry(*connection);
  check(identity && core::version_string(*identity) == "1.0.4.2",
        identity ? "device inquiry answers version " + core::version_string(*identity)
                 : "device inquiry: " + midi::fmt_midi_error(identity.error()));

  auto u1_05 = midi::request_program(*connection, 0, 4);
  check(u1_05 && *u1_05 == testing::SimulatedProphet::default_program({0, 4}),
        u1_05 ? "U1:05 reads as " + core::program_name(*u1_05)
              : "reading U1:05: " + midi::fmt_midi_error(u1_05.error()));

  core::Program written = testing::SimulatedProphet::default_program({2, 7});
  (void)core::set_program_name(written, "Written over JACK");
  auto write = midi::write_program(*connection, 3, 98, written, midi::WRITE_PAUSE);
  check(write.has_value(),
        write ? "U4:99 written" : "writing U4:99: " + midi::fmt_midi_error(write.error()));

  auto back = midi::request_program(*connection, 3, 98);
  check(back && *back == written,
        back ? "U4:99 reads back as " + core::program_name(*back)
             : "reading U4:99 back: " + midi::fmt_midi_error(back.error()));

  std::printf("%d failure(s)\n", failures);
  return failures == 0 ? 0 : 1;
}
