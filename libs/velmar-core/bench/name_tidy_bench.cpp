// The name tidier over one very long all-capitals name, and over a page of ordinary names.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "velmar/core/name_tidy.hpp"

namespace {

using namespace velmar::core;

// Known words in capitals run together, so that most positions start a piece: the search's
// hardest case. Cut to `length` letters.
std::string run_of_words(std::size_t length, std::size_t first = 0) {
  std::string out;
  for (std::size_t i = first; out.size() < length; i += 7) {
    for (char c : name_dictionary[i % name_dictionary.size()]) {
      out += static_cast<char>(c - 'a' + 'A');
    }
  }
  out.resize(length);
  return out;
}

// The timed loop: every name tidied once per iteration.
void tidy_each(benchmark::State& state, const std::vector<std::string>& names) {
  for (auto _ : state) {
    for (const auto& name : names) {
      std::string tidied = cleanify_name(name);
      benchmark::DoNotOptimize(tidied.data());
    }
  }
}

void BM_CleanifyLongName(benchmark::State& state) {
  const std::string name = run_of_words(static_cast<std::size_t>(state.range(0)));
  tidy_each(state, {name});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * name.size()));
}
BENCHMARK(BM_CleanifyLongName)->Arg(100000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Capital letters at random (a fixed sequence): few positions start a piece.
void BM_CleanifyRandomCapitals(benchmark::State& state) {
  std::string name(static_cast<std::size_t>(state.range(0)), 'A');
  std::uint32_t x = 12345;
  for (char& c : name) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>('A' + (x >> 16) % 26);
  }
  tidy_each(state, {name});
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * name.size()));
}
BENCHMARK(BM_CleanifyRandomCapitals)->Arg(100000)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// 792 names of 20 characters, as the page sends when every slot is selected.
void BM_CleanifyPageOfNames(benchmark::State& state) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < 792; ++i) {
    std::string name = run_of_words(20, i);
    if (i % 3 == 0) name[9] = ' ';
    names.push_back(name);
  }
  tidy_each(state, names);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_CleanifyPageOfNames)->Unit(benchmark::kMicrosecond);

}  // namespace
