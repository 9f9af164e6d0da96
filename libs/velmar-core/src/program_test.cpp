/*
 * Tests name reading and writing, layer combining, fingerprints and the size check on program
 * bytes. Most cases start from a varied test program, change one thing, and then check both the
 * change and that the other bytes stayed put. Offsets are often written as plain numbers, so a
 * moved constant shows up as a failure instead of shifting the test along with it.
 */
#include "velmar/core/program.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_programs.hpp"

namespace velmar::core {
namespace {

// Builds a full name field padded with spaces, as set_program_name would leave it.
std::vector<std::uint8_t> field(std::string_view s) {
  std::vector<std::uint8_t> f(s.begin(), s.end());
  f.resize(NAME_LENGTH, 0x20);
  return f;
}

// A zero byte ends the name even when letters follow, and a zero in first place gives an empty
// name. Each byte outside 32-126 becomes one ?, leading spaces are kept and trailing ones dropped.
TEST(ReadNameField, Cases) {
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {field(std::string_view("PAD\0abcdefghijklmnop", 20)), "PAD"},
      {field("A\x7f" "B"), "A?B"},
      {field("A\xc3" "B"), "A?B"},
      {field("\x1f" "x"), "?x"},
      {field(""), ""},
      {field("  Pad"), "  Pad"},
      {field("Twenty characters!!!"), "Twenty characters!!!"},
      {field(std::string_view("\0Pad", 4)), ""},
  };
  for (const auto& [bytes, name] : cases) EXPECT_EQ(read_name_field(bytes), name);
}

TEST(ProgramNames, ReadBothLayers) {
  Program p = testdata::varied_program(1, "Layer A");
  const std::string_view b = "Layer B name";
  // Written straight into the bytes, since set_program_name reaches Layer A only.
  std::copy(b.begin(), b.end(), p.bytes().begin() + LAYER_B_NAME_OFFSET);
  EXPECT_EQ(program_name(p), "Layer A");
  EXPECT_EQ(layer_b_name(p), "Layer B name");
}

TEST(ValidateName, AcceptsAndRefuses) {
  // An empty second string means the name is accepted. Where several characters are refused, as in
  // a/b:c, the message names the first.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"Exactly twenty chars", ""},
      {"It's a \"quote\" {}", ""},
      {"Twenty-one characters",
       "invalid name: \"Twenty-one characters\" is longer than 20 characters"},
      {"*", "invalid name: '*' can't be used in a Prophet 12 name"},
      {"a\\b", "invalid name: '\\\\' can't be used in a Prophet 12 name"},
      {"Pad~", "invalid name: '~' can't be used in a Prophet 12 name"},
      {"a\tb", "invalid name: '\\t' can't be used in a Prophet 12 name"},
      {"caf\xc3\xa9", "invalid name: '\xc3\xa9' can't be used in a Prophet 12 name"},
      {"\x7f", "invalid name: '\\u{7f}' can't be used in a Prophet 12 name"},
      {"a/b:c", "invalid name: '/' can't be used in a Prophet 12 name"},
      {"<>?|", "invalid name: '<' can't be used in a Prophet 12 name"},
      // 20 characters but 40 bytes: counted as characters, refused for é, not for length.
      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
       "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
       "invalid name: '\xc3\xa9' can't be used in a Prophet 12 name"},
  };
  for (const auto& [name, error] : cases) {
    const auto r = validate_name(name);
    if (error.empty()) {
      EXPECT_TRUE(r.has_value()) << name;
    } else {
      ASSERT_FALSE(r.has_value()) << name;
      EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidName);
      EXPECT_EQ(fmt_core_error(r.error()), error);
    }
  }
}

TEST(SetProgramName, WritesPaddedNameAndKeepsEverythingElse) {
  const Program before = testdata::varied_program(7, "Some Long Old Name!!");
  Program p = before;
  ASSERT_TRUE(set_program_name(p, "Bass"));
  EXPECT_EQ(program_name(p), "Bass");
  // The 20 bytes from 402 to 421 must hold the name and its padding, with nothing left of the
  // longer old name.
  EXPECT_EQ(std::string(p.bytes().begin() + 402, p.bytes().begin() + 422),
            "Bass                ");
  for (std::size_t i = 0; i < PROGRAM_SIZE; ++i) {
    if (i < 402 || i > 421) {
      ASSERT_EQ(p[i], before[i]) << i;
    }
  }
  // A rename must not make the program count as a different sound.
  EXPECT_EQ(compute_fingerprint(p), compute_fingerprint(before));
}

TEST(SetProgramName, RefusedNameLeavesProgramUntouched) {
  const Program before = testdata::varied_program(8, "Keep");
  Program p = before;
  const auto r = set_program_name(p, "Bad*Name");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreErrorKind::InvalidName);
  // A full comparison, so even padding written before the refusal would be noticed.
  EXPECT_EQ(p, before);
}

TEST(CombineLayers, TakesSourceLayerAAsLayerBAndKeepsTwoBaseOffsets) {
  Program base = testdata::varied_program(1);
  Program source = testdata::varied_program(2);
  // Four different values, so each result byte shows which program it came from.
  base[23] = 0x11;
  source[23] = 0x22;
  base[293] = 0x33;
  source[293] = 0x44;
  const Program c = combine_layers(base, source);
  for (std::size_t i = 0; i < LAYER_SIZE; ++i) {
    ASSERT_EQ(c[i], base[i]) << i;
    // The two exceptions are checked on their own below.
    if (i != 23 && i != 293) {
      ASSERT_EQ(c[LAYER_SIZE + i], source[i]) << i;
    }
  }
  // 512 + 23 is 535 and 512 + 293 is 805: the Layer B places that take the base's values.
  EXPECT_EQ(c[535], 0x11);
  EXPECT_EQ(c[805], 0x33);
  EXPECT_EQ(base[23], 0x11);  // inputs unchanged
  EXPECT_EQ(source[23], 0x22);
}

TEST(Fingerprint, KnownValuesAndWhatItCovers) {
  Program zero;
  // Fixed results guard the algorithm itself, since fingerprints stored elsewhere would stop
  // matching if it changed.
  EXPECT_EQ(compute_fingerprint(zero), "dfb516b9f6856a15");
  Program named;
  ASSERT_TRUE(set_program_name(named, "Anything"));
  // Same value as the unnamed program, although the name field now holds letters and spaces
  // instead of zeros.
  EXPECT_EQ(compute_fingerprint(named), "dfb516b9f6856a15");
  // Zero bytes cannot tell xor-then-multiply from multiply-then-xor, nor the byte order; these can.
  Program ones;
  ones.bytes().fill(0x01);
  EXPECT_EQ(compute_fingerprint(ones), "cf4192fd89e916a1");
  Program ramp;
  for (std::size_t i = 0; i < PROGRAM_SIZE; ++i) ramp[i] = static_cast<std::uint8_t>(i % 251);
  EXPECT_EQ(compute_fingerprint(ramp), "3fe9ba672eb4fcf9");

  const Program base = testdata::varied_program(3);
  const std::string fp = compute_fingerprint(base);
  EXPECT_EQ(fp.size(), 16u);
  EXPECT_EQ(fp.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The edges are probed in pairs: 401 and 422 lie just outside the Layer A name, 402 and 421 are
  // its first and last bytes. Offsets 914 and 933 are the same places in Layer B, and they do
  // count.
  for (std::size_t i : {0u, 401u, 402u, 421u, 422u, 511u, 512u, 914u, 933u, 1023u}) {
    Program changed = base;
    changed[i] = static_cast<std::uint8_t>(changed[i] ^ 0x01);
    const bool in_layer_a_name = i >= 402 && i <= 421;
    // Multiplying by an odd number modulo 2^64 can be undone, so a single changed byte that is
    // hashed always alters the result. Equality is therefore expected exactly inside the name.
    EXPECT_EQ(compute_fingerprint(changed) == fp, in_layer_a_name) << i;
  }
}

TEST(Program, FromBytesNeedsExactly1024) {
  std::vector<std::uint8_t> bytes(PROGRAM_SIZE, 7);
  const auto p = Program::from_bytes(bytes);
  ASSERT_TRUE(p);
  EXPECT_EQ((*p)[1023], 7);
  // One byte short is enough to be refused, and the error reports the length that was given.
  bytes.pop_back();
  const auto short_one = Program::from_bytes(bytes);
  ASSERT_FALSE(short_one);
  EXPECT_EQ(short_one.error(), CoreError::wrong_data_length(1023));
}

}  // namespace
}  // namespace velmar::core
