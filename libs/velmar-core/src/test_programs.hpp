#pragma once
// Deterministic, varied programs for tests and the benchmark.

#include <cstdint>
#include <string_view>

#include "velmar/core/program.hpp"

namespace velmar::core::testdata {

// Pseudo-random sound bytes (all 256 values occur) with the given Layer A name.
inline Program varied_program(std::uint32_t seed, std::string_view name = "Test Program") {
  Program p;
  std::uint32_t x = seed * 2654435761u + 12345u;
  for (auto& b : p.bytes()) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 3);
  }
  for (std::size_t i = 0; i < NAME_LENGTH; ++i) {
    p[LAYER_A_NAME_OFFSET + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0x20;
    p[LAYER_B_NAME_OFFSET + i] = 0x20;
  }
  return p;
}

}  // namespace velmar::core::testdata
