// The codec over a whole instrument's worth of programs: 792 program dumps in one .syx image.
#include <benchmark/benchmark.h>

#include "test_programs.hpp"
#include "velmar/core/core.hpp"

namespace {

using namespace velmar::core;

std::vector<ProgramDump> all_slots() {
  std::vector<ProgramDump> dumps;
  for (std::uint8_t b = 0; b < BANK_COUNT; ++b) {
    for (std::uint8_t p = 0; p < PROGRAMS_PER_BANK; ++p) {
      // Programs stay below 99, so a step of 100 per bank gives each slot its own number: bank 1,
      // program 5 gives 105, and the last slot 798.
      dumps.push_back({b, p, testdata::varied_program(b * 100u + p, "Bench")});
    }
  }
  return dumps;
}

// Joins the messages with nothing between them. For all slots that is 792 messages of 1178 bytes,
// 932976 in total.
Bytes image_of(const std::vector<ProgramDump>& dumps) {
  Bytes image;
  for (const auto& d : dumps) {
    const Bytes e = encode_message(d);
    image.insert(image.end(), e.begin(), e.end());
  }
  return image;
}

void BM_SplitParseUnpack(benchmark::State& state) {
  // Built before the loop, so encoding stays out of the measured time.
  const Bytes image = image_of(all_slots());
  for (auto _ : state) {
    auto items = split_syx(image);
    if (items.size() != 792) state.SkipWithError("wrong item count");
    benchmark::DoNotOptimize(items.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 792));
}
BENCHMARK(BM_SplitParseUnpack)->Unit(benchmark::kMicrosecond);

void BM_Encode(benchmark::State& state) {
  const auto dumps = all_slots();
  // Set inside the loop but the same on each pass, as the dumps do not change; the byte rate
  // therefore counts encoded bytes, not program bytes.
  std::size_t size = 0;
  for (auto _ : state) {
    Bytes image = image_of(dumps);
    size = image.size();
    benchmark::DoNotOptimize(image.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 792));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
