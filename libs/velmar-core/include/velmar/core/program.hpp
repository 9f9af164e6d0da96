#pragma once
// The 1024-byte Prophet 12 program record, its names and its fingerprint.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "velmar/core/error.hpp"

namespace velmar::core {

inline constexpr std::size_t PROGRAM_SIZE = 1024;
inline constexpr std::size_t LAYER_SIZE = 512;
inline constexpr std::size_t NAME_LENGTH = 20;
inline constexpr std::size_t LAYER_A_NAME_OFFSET = 402;
inline constexpr std::size_t LAYER_B_NAME_OFFSET = LAYER_SIZE + LAYER_A_NAME_OFFSET;  // 914

// Layer A at 0-511, Layer B at 512-1023; everything but the names is opaque sound data.
class Program {
 public:
  using Bytes = std::array<std::uint8_t, PROGRAM_SIZE>;

  Program() noexcept : bytes_{} {}
  explicit Program(const Bytes& bytes) noexcept : bytes_(bytes) {}

  // Exactly 1024 bytes, else WrongDataLength with the given length.
  static tl::expected<Program, CoreError> from_bytes(std::span<const std::uint8_t> bytes);

  const Bytes& bytes() const noexcept { return bytes_; }
  Bytes& bytes() noexcept { return bytes_; }
  std::uint8_t operator[](std::size_t i) const noexcept { return bytes_[i]; }
  std::uint8_t& operator[](std::size_t i) noexcept { return bytes_[i]; }

  std::span<const std::uint8_t, LAYER_SIZE> layer_a() const noexcept {
    return std::span<const std::uint8_t, PROGRAM_SIZE>(bytes_).first<LAYER_SIZE>();
  }
  std::span<const std::uint8_t, LAYER_SIZE> layer_b() const noexcept {
    return std::span<const std::uint8_t, PROGRAM_SIZE>(bytes_).last<LAYER_SIZE>();
  }
  std::span<const std::uint8_t, NAME_LENGTH> layer_a_name_field() const noexcept {
    return std::span<const std::uint8_t, PROGRAM_SIZE>(bytes_)
        .subspan<LAYER_A_NAME_OFFSET, NAME_LENGTH>();
  }
  std::span<const std::uint8_t, NAME_LENGTH> layer_b_name_field() const noexcept {
    return std::span<const std::uint8_t, PROGRAM_SIZE>(bytes_)
        .subspan<LAYER_B_NAME_OFFSET, NAME_LENGTH>();
  }

  friend bool operator==(const Program&, const Program&) = default;

 private:
  Bytes bytes_;
};

// 16 lower-case hex digits of FNV-1a 64 over every byte but the Layer A name.
using Fingerprint = std::string;

// At most 20 bytes, stopping before a 0 byte; bytes outside 32-126 become '?'; trailing spaces
// removed.
std::string read_name_field(std::span<const std::uint8_t> field);

// The Layer A name (bytes 402-421) and the Layer B name (914-933), as read_name_field reads them.
std::string program_name(const Program& program);
std::string layer_b_name(const Program& program);

// At most 20 characters, each of code 32-125 and none of * / : < > ? \ |. Else InvalidName.
tl::expected<void, CoreError> validate_name(std::string_view name);

// Validates, then writes the name space-padded into bytes 402-421. Untouched on failure.
tl::expected<void, CoreError> set_program_name(Program& program, std::string_view name);

// The base's Layer A with the source's Layer A as Layer B; Layer B offsets 23 and 293 keep the
// base's Layer A values.
Program combine_layers(const Program& base, const Program& source);

Fingerprint compute_fingerprint(const Program& program);

}  // namespace velmar::core
