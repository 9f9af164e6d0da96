// How long one list_ports takes on the calling thread through RtMidi, against whatever MIDI
// system runs (list_ports_bench.sh starts a private JACK server and the simulated instrument).
// BM_ListPortsNewObjects is a listing through a fresh input/output pair, as list_ports once did.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "connection_commands.hpp"
#include "state.hpp"
#include "velmar/midi/midi.hpp"

namespace {

using namespace velmar;

void BM_ListPortsNewObjects(benchmark::State& st) {
  for (auto _ : st) {
    auto ports = midi::port_names(midi::rtmidi_port_library());
    if (!ports) {
      st.SkipWithError(midi::fmt_midi_error(ports.error()).c_str());
      return;
    }
    benchmark::DoNotOptimize(ports);
  }
}
BENCHMARK(BM_ListPortsNewObjects)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

// list_ports as the UI's poll calls it; the first call, which creates the objects, is not timed.
// With an argument of 1 the program's own ports are open too (connected to the instrument).
void BM_ListPorts(benchmark::State& st) {
  commands::AppState state(midi::rtmidi_port_library());
  if (st.range(0) == 1) {
    auto connection = midi::open_connection(state.ports, "prophet 12", "prophet 12");
    if (!connection) {
      st.SkipWithError(midi::fmt_midi_error(connection.error()).c_str());
      return;
    }
    state.connection.lock()->emplace(std::move(*connection));
  }
  if (auto first = commands::list_ports(state); !first) {
    st.SkipWithError(first.error().c_str());
    return;
  }
  for (auto _ : st) {
    auto ports = commands::list_ports(state);
    if (!ports) {
      st.SkipWithError(ports.error().c_str());
      return;
    }
    benchmark::DoNotOptimize(ports);
  }
  auto ports = commands::list_ports(state);
  st.counters["inputs"] = static_cast<double>(ports ? ports->inputs.size() : 0);
  st.counters["outputs"] = static_cast<double>(ports ? ports->outputs.size() : 0);
}
BENCHMARK(BM_ListPorts)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5)
    ->Repetitions(9);

}  // namespace

BENCHMARK_MAIN();
