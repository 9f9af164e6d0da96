/*
 * Works on the fixed-size byte image of a program: reading and writing layer names, building a
 * program from two layers, and hashing the sound. Names are read leniently, with odd bytes shown
 * as ?, but written only after validate_name accepts them. The fingerprint skips the Layer A name,
 * so renaming a program leaves it unchanged.
 */
#include "velmar/core/program.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "velmar/core/text.hpp"

namespace velmar::core {

tl::expected<Program, CoreError> Program::from_bytes(std::span<const std::uint8_t> bytes) {
  // The size is checked first because the copy below writes into a fixed array.
  if (bytes.size() != PROGRAM_SIZE) return tl::unexpected(CoreError::wrong_data_length(bytes.size()));
  Program p;
  std::copy(bytes.begin(), bytes.end(), p.bytes_.begin());
  return p;
}

std::string read_name_field(std::span<const std::uint8_t> field) {
  std::string name;
  for (std::size_t i = 0; i < field.size() && i < NAME_LENGTH; ++i) {
    const std::uint8_t b = field[i];
    if (b == 0) break;
    name += (b >= 32 && b <= 126) ? static_cast<char>(b) : '?';
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string program_name(const Program& program) {
  return read_name_field(program.layer_a_name_field());
}

std::string layer_b_name(const Program& program) {
  return read_name_field(program.layer_b_name_field());
}

tl::expected<void, CoreError> validate_name(std::string_view name) {
  std::size_t count = 0;
  // Counts characters, not bytes, so 20 accented letters are refused for the letter and not for
  // the length.
  for (std::size_t pos = 0; pos < name.size(); ++count) text::next_char(name, pos);
  if (count > NAME_LENGTH) {
    return tl::unexpected(CoreError::invalid_name(
        fmt::format("{} is longer than {} characters", quote_text(name), NAME_LENGTH)));
  }
  constexpr std::string_view refused = "*/:<>?\\|";
  for (std::size_t pos = 0; pos < name.size();) {
    const char32_t c = text::next_char(name, pos);
    // The range test must come first: the cast keeps only the low byte, so U+012A would otherwise
    // look like *. The limit of 125 also refuses ~, which is 126.
    if (c < 32 || c > 125 || refused.find(static_cast<char>(c)) != std::string_view::npos) {
      return tl::unexpected(CoreError::invalid_name(
          fmt::format("{} can't be used in a Prophet 12 name", quote_char(c))));
    }
  }
  return {};
}

tl::expected<void, CoreError> set_program_name(Program& program, std::string_view name) {
  // Validation comes before any write, so a refused name leaves the program as it was. An accepted
  // one is at most NAME_LENGTH single-byte characters and fits the field.
  if (auto ok = validate_name(name); !ok) return ok;
  auto& b = program.bytes();
  // Spaces go in first, so a shorter name leaves no tail of the old one.
  std::fill_n(b.begin() + LAYER_A_NAME_OFFSET, NAME_LENGTH, std::uint8_t{0x20});
  std::copy(name.begin(), name.end(), b.begin() + LAYER_A_NAME_OFFSET);
  return {};
}

Program combine_layers(const Program& base, const Program& source) {
  Program out;
  auto& b = out.bytes();
  std::copy_n(base.bytes().begin(), LAYER_SIZE, b.begin());
  // Layer A of the source becomes Layer B of the result; the source's own Layer B is not used.
  std::copy_n(source.bytes().begin(), LAYER_SIZE, b.begin() + LAYER_SIZE);
  // These two Layer B offsets keep the base's own values, as the copy-to-Layer-B operation needs.
  b[LAYER_SIZE + 23] = base[23];
  b[LAYER_SIZE + 293] = base[293];
  return out;
}

Fingerprint compute_fingerprint(const Program& program) {
  // 64-bit FNV-1a: xor a byte, then multiply, with overflow wrapping.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const auto& b = program.bytes();
  for (std::size_t i = 0; i < PROGRAM_SIZE; ++i) {
    // Jumps from the first name byte to the one after the field, which is hashed in this same
    // pass.
    if (i == LAYER_A_NAME_OFFSET) i += NAME_LENGTH;  // the Layer A name is not part of the sound
    h ^= b[i];
    h *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", h);
}

}  // namespace velmar::core
