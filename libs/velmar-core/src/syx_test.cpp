/*
 * Tests the splitting of file bytes into messages, the count of bytes outside them, and the export
 * file names. The splitting functions are run on the same inputs and must agree with each other.
 * Most inputs are joined from encoded messages and filler, so the expected counts follow from the
 * parts.
 */
#include "velmar/core/syx.hpp"

#include <gtest/gtest.h>

#include "test_programs.hpp"

namespace velmar::core {
namespace {

// Joins the parts in order into one buffer.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

TEST(SplitSyx, FindsMessagesAmongOtherBytes) {
  const ProgramDump a{0, 4, testdata::varied_program(1, "A")};
  const ProgramDump b{5, 98, testdata::varied_program(2, "B")};
  const Bytes ea = encode_message(a);
  const Bytes eb = encode_message(b);
  const std::vector<SyxItem> two = {SyxParsed{a}, SyxParsed{b}};
  // Its F0 opens a span that never closes, so all of its bytes count as outside.
  const Bytes cut_dump(ea.begin(), ea.end() - 1);  // its F7 missing
  struct Case {
    std::string_view label;
    Bytes bytes;
    std::size_t outside;  // bytes that are no part of the two messages
  };
  // All cases hold the same two messages, so only the outside count differs. "stray F7s" has 2 + 1
  // + 1 = 4, "truncated tail" has F0 plus 500 bytes, and "given-up start" has 3 + 2 bytes dropped
  // when a new F0 arrives.
  const Case cases[] = {
      {"back to back", cat({ea, eb}), 0},
      {"text around", cat({text("header text\n"), ea, text("\x01\x02 between"), eb, text("end")}),
       text("header text\n").size() + text("\x01\x02 between").size() + text("end").size()},
      {"stray F7s", cat({Bytes{0xF7, 0xF7}, ea, Bytes{0xF7}, eb, Bytes{0xF7}}), 4},
      {"truncated tail", cat({ea, eb, Bytes{0xF0}, Bytes(500, 0x11)}), 501},
      {"cut-off dump at the end", cat({ea, eb, cut_dump}), cut_dump.size()},
      {"given-up start", cat({Bytes{0xF0, 0x01, 0x2A}, ea, Bytes{0xF0, 0x00}, eb}), 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_syx(c.bytes), two) << c.label;
    EXPECT_EQ(bytes_outside_messages(c.bytes), c.outside) << c.label;
    const SyxSplit both = split_syx_with_outside(c.bytes);
    EXPECT_EQ(both.items, two) << c.label;
    EXPECT_EQ(both.outside, c.outside) << c.label;
  }
}

TEST(SplitSyx, SmallCases) {
  // F0 F7 is a complete span, so it appears as a rejected item and not as outside bytes.
  const std::pair<Bytes, std::vector<SyxItem>> cases[] = {
      {{}, {}},
      {{0x00, 0x01, 0xF7}, {}},
      {{0xF0, 0x01, 0x2A, 0xF0, 0x01, 0x2A, 0x06, 0xF7}, {SyxParsed{EditBufferRequest{}}}},
      {{0xF0, 0x01, 0x2A, 0x0B, 0xF7},
       {SyxRejected{{0xF0, 0x01, 0x2A, 0x0B, 0xF7}, CoreError::unsupported_type(0x0B)}}},
      {{0xF0, 0xF7, 0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7},
       {SyxRejected{{0xF0, 0xF7}, CoreError::not_for_device()}, SyxParsed{DeviceInquiry{}}}},
  };
  for (const auto& [bytes, items] : cases) {
    EXPECT_EQ(split_syx(bytes), items);
    EXPECT_EQ(split_syx_with_outside(bytes).items, items);
    EXPECT_EQ(split_syx_with_outside(bytes).outside, bytes_outside_messages(bytes));
  }
  // A span that does not parse is still a message of the file, not bytes outside one.
  EXPECT_EQ(bytes_outside_messages(Bytes{0xF0, 0x01, 0x2A, 0x0B, 0xF7}), 0u);
  EXPECT_EQ(bytes_outside_messages(Bytes{}), 0u);
  EXPECT_EQ(bytes_outside_messages(Bytes{0x00, 0x01, 0xF7}), 3u);
}

TEST(SplitSyx, WrongLengthDumpIsRejectedWithItsBytes) {
  Bytes dump = encode_message(ProgramDump{0, 0, testdata::varied_program(3)});
  // Drops one byte of packed data; F0 and F7 stay, so the span is still found and only parsing
  // fails.
  dump.erase(dump.begin() + 100);
  // The leading 0x42 must not end up in the rejected bytes.
  const auto items = split_syx(cat({Bytes{0x42}, dump}));
  ASSERT_EQ(items.size(), 1u);
  const auto* rejected = std::get_if<SyxRejected>(&items[0]);
  ASSERT_NE(rejected, nullptr);
  EXPECT_EQ(rejected->bytes, dump);
  EXPECT_EQ(fmt_core_error(rejected->error), "malformed message: program data is not 1171 bytes");
}

Program named(std::string_view raw_field) {
  Program p = testdata::varied_program(4);
  for (std::size_t i = 0; i < NAME_LENGTH; ++i) {
    // Fills the whole name field, padding with spaces, so nothing of the seeded program's own name
    // is left behind.
    p[LAYER_A_NAME_OFFSET + i] = i < raw_field.size() ? static_cast<std::uint8_t>(raw_field[i]) : 0x20;
  }
  return p;
}

TEST(ExportFileName, Cases) {
  // Banks 0 to 3 are U1 to U4 and 4 to 7 are F1 to F4, so {6, 98} is F3-99. A blank name leaves
  // just the prefix, without a trailing space. The literal "A\x7f" "B" is split because B would
  // otherwise be read as part of the hex escape, and the "Cut" case passes its length because the
  // view would otherwise stop at the zero byte.
  const std::tuple<std::optional<Location>, std::string_view, std::string_view> cases[] = {
      {Location{0, 4}, "Fat Bass", "U1-05 Fat Bass.syx"},
      {std::nullopt, "Pad/Str:", "edit Pad_Str_.syx"},
      {Location{6, 98}, "", "F3-99.syx"},
      {Location{1, 9}, "a.b&c", "U2-10 a_b_c.syx"},
      {Location{3, 0}, "   Lead  Two", "U4-01 Lead  Two.syx"},
      {Location{4, 0}, "A\x7f" "B", "F1-01 A_B.syx"},
      {std::nullopt, "", "edit.syx"},
      {Location{0, 0}, "x_y-z 9", "U1-01 x_y-z 9.syx"},
      {Location{0, 0}, std::string_view("Cut\0here", 8), "U1-01 Cut.syx"},
  };
  for (const auto& [loc, name, file] : cases) EXPECT_EQ(export_file_name(loc, named(name)), file);
}

}  // namespace
}  // namespace velmar::core
