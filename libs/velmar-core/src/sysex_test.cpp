/*
 * Pins down the SysEx wire format from both sides: exact bytes for encoding, exact errors for
 * refused input, and round trips for every message kind. Many refused inputs break more than one
 * rule, so the expected error also fixes the order of the checks in parse_message. The packing is
 * tested on its own as well, with small worked examples, all lengths up to 40 and full programs.
 * Programs come from a seeded helper.
 */
#include "velmar/core/sysex.hpp"

#include <gtest/gtest.h>

#include "test_programs.hpp"

namespace velmar::core {
namespace {

// Builds a valid dump through the encoder, which the tests below then damage one byte at a time.
Bytes program_dump_bytes(std::uint8_t bank, std::uint8_t program, std::uint32_t seed) {
  return encode_message(ProgramDump{bank, program, testdata::varied_program(seed)});
}

// One refused message with the exact error expected; the label is printed when the case fails.
struct ErrorCase {
  std::string_view label;
  Bytes bytes;
  CoreError error;
};

TEST(ParseMessage, ChecksRunInOrder) {
  Bytes dump = program_dump_bytes(0, 0, 1);
  Bytes dump_high = dump;
  // The packed data starts at byte 6, and the error counts from there, so this must be reported as
  // index 500.
  dump_high[6 + 500] = 0x80;
  Bytes dump_wrong_type = dump;
  // The rest stays a well-formed dump, which shows that an unknown type is refused whatever its
  // length.
  dump_wrong_type[3] = 0x0B;
  Bytes dump_high_bank = dump;
  // A high bit in the bank byte is reported as a bank out of range, not as a high bit, because the
  // slot bytes lie outside the packed data. The program byte below behaves the same way: 0x80 is
  // reported as 0x81, counted from 1.
  dump_high_bank[4] = 0x80;
  Bytes dump_high_program = dump;
  dump_high_program[5] = 0x80;
  Bytes dump_short = dump;
  // Removes a byte inside the packed data, so the frame and slot stay valid and only the length is
  // off by one.
  dump_short.erase(dump_short.begin() + 10);
  Bytes edit = encode_message(EditBufferDump{testdata::varied_program(2)});
  Bytes edit_high = edit;
  // In an edit buffer dump the packed data starts at byte 4, so this hits its first header and is
  // reported as index 0.
  edit_high[4] = 0xC0;
  Bytes edit_long = edit;
  // The added byte is a harmless 0x00 inside the data, so only the length check can refuse this
  // one.
  edit_long.insert(edit_long.begin() + 10, 0x00);

  // The cases follow the order of the checks: frame, minimum size, device, type, then the rules of
  // each type. "dump bank before program" has both numbers out of range and must report the bank.
  // "F0 F7" is a complete frame, so it is refused as not for this device and not as broken SysEx.
  // "reply 11 bytes" lacks only the payload byte that a reply must have.
  const ErrorCase cases[] = {
      {"empty", {}, CoreError::not_sysex()},
      {"lone F0", {0xF0}, CoreError::not_sysex()},
      {"no final F7", {0xF0, 0x01, 0x2A, 0x02}, CoreError::not_sysex()},
      {"no leading F0", {0x00, 0x01, 0x2A, 0x06, 0xF7}, CoreError::not_sysex()},
      {"F0 F7", {0xF0, 0xF7}, CoreError::not_for_device()},
      {"four bytes", {0xF0, 0x01, 0x2A, 0xF7}, CoreError::not_for_device()},
      {"other device", {0xF0, 0x01, 0x2B, 0x06, 0xF7}, CoreError::not_for_device()},
      {"other manufacturer", {0xF0, 0x02, 0x2A, 0x06, 0xF7}, CoreError::not_for_device()},
      {"unsupported type", {0xF0, 0x01, 0x2A, 0x0B, 0xF7}, CoreError::unsupported_type(0x0B)},
      {"type 00", {0xF0, 0x01, 0x2A, 0x00, 0xF7}, CoreError::unsupported_type(0x00)},
      {"type 04", {0xF0, 0x01, 0x2A, 0x04, 0xF7}, CoreError::unsupported_type(0x04)},
      {"type 10", {0xF0, 0x01, 0x2A, 0x10, 0xF7}, CoreError::unsupported_type(0x10)},
      {"unsupported long", dump_wrong_type, CoreError::unsupported_type(0x0B)},
      {"dump 6 bytes", {0xF0, 0x01, 0x2A, 0x02, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_LENGTH)},
      {"dump program 99 before length", {0xF0, 0x01, 0x2A, 0x02, 0x00, 0x63, 0xF7},
       CoreError::program_out_of_range(100)},
      {"dump bank 8 before length", {0xF0, 0x01, 0x2A, 0x02, 0x08, 0x00, 0xF7},
       CoreError::bank_out_of_range(8)},
      {"dump bank before program", {0xF0, 0x01, 0x2A, 0x02, 0x09, 0x63, 0xF7},
       CoreError::bank_out_of_range(9)},
      {"dump short data", {0xF0, 0x01, 0x2A, 0x02, 0x00, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_PROGRAM_DATA)},
      {"dump one byte short", dump_short, CoreError::malformed(MALFORMED_PROGRAM_DATA)},
      {"dump high bit in data", dump_high, CoreError::high_bit_set(500)},
      {"dump high bit in bank", dump_high_bank, CoreError::bank_out_of_range(0x80)},
      {"dump high bit in program", dump_high_program, CoreError::program_out_of_range(0x81)},
      {"dump program FF", {0xF0, 0x01, 0x2A, 0x02, 0x00, 0xFF, 0xF7},
       CoreError::program_out_of_range(256)},
      {"edit buffer short", {0xF0, 0x01, 0x2A, 0x03, 0xF7},
       CoreError::malformed(MALFORMED_PROGRAM_DATA)},
      {"edit buffer long", edit_long, CoreError::malformed(MALFORMED_PROGRAM_DATA)},
      {"edit buffer high bit", edit_high, CoreError::high_bit_set(0)},
      {"request 8 bytes", {0xF0, 0x01, 0x2A, 0x05, 0x00, 0x00, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_LENGTH)},
      {"request 6 bytes", {0xF0, 0x01, 0x2A, 0x05, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_LENGTH)},
      {"request bank", {0xF0, 0x01, 0x2A, 0x05, 0x08, 0x00, 0xF7},
       CoreError::bank_out_of_range(8)},
      {"request program", {0xF0, 0x01, 0x2A, 0x05, 0x00, 0x63, 0xF7},
       CoreError::program_out_of_range(100)},
      {"edit request long", {0xF0, 0x01, 0x2A, 0x06, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_LENGTH)},
      {"global request long", {0xF0, 0x01, 0x2A, 0x0E, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_LENGTH)},
      {"inquiry with extra byte", {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0x00, 0xF7},
       CoreError::malformed(MALFORMED_INQUIRY)},
      {"inquiry 5 bytes", {0xF0, 0x7E, 0x7F, 0x06, 0xF7}, CoreError::malformed(MALFORMED_INQUIRY)},
      {"inquiry sub 03", {0xF0, 0x7E, 0x7F, 0x06, 0x03, 0xF7},
       CoreError::malformed(MALFORMED_INQUIRY)},
      {"reply 11 bytes", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2A, 0x01, 0x00, 0x00, 0xF7},
       CoreError::not_for_device()},
      {"reply 6 bytes", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0xF7}, CoreError::not_for_device()},
      {"reply other manufacturer",
       {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x41, 0x2A, 0x01, 0x00, 0x00, 0x01, 0xF7},
       CoreError::not_for_device()},
      {"module reply 11 bytes", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2B, 0x01, 0x00, 0x00, 0xF7},
       CoreError::not_for_device()},
      {"module family, other manufacturer",
       {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x41, 0x2B, 0x01, 0x00, 0x00, 0x01, 0xF7},
       CoreError::not_for_device()},
      {"reply other family",
       {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2C, 0x01, 0x00, 0x00, 0x01, 0xF7},
       CoreError::not_for_device()},
      {"universal sub 07", {0xF0, 0x7E, 0x7F, 0x07, 0x01, 0xF7}, CoreError::not_for_device()},
      {"real-time universal", {0xF0, 0x7F, 0x7F, 0x06, 0x01, 0xF7}, CoreError::not_for_device()},
  };
  for (const auto& c : cases) {
    const auto r = parse_message(c.bytes);
    ASSERT_FALSE(r) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label << ": " << fmt_core_error(r.error());
  }
}

// One accepted message and the value it must parse to.
struct OkCase {
  std::string_view label;
  Bytes bytes;
  SysexMessage message;
};

TEST(ParseMessage, AcceptedMessages) {
  // Slots are stored from 0, so U4:99 is bank 3, program 98 (0x62) on the wire. Global parameter
  // data may be empty and may hold bytes above 0x7F. In the 12-byte reply, the bytes 05 06 07
  // after the family are skipped whatever they hold, leaving 09 as the payload.
  const OkCase cases[] = {
      {"program request U4:99", {0xF0, 0x01, 0x2A, 0x05, 0x03, 0x62, 0xF7},
       ProgramRequest{3, 98}},
      {"edit request", {0xF0, 0x01, 0x2A, 0x06, 0xF7}, EditBufferRequest{}},
      {"global request", {0xF0, 0x01, 0x2A, 0x0E, 0xF7}, GlobalParametersRequest{}},
      {"global dump empty", {0xF0, 0x01, 0x2A, 0x0F, 0xF7}, GlobalParametersDump{}},
      {"global dump keeps high bytes", {0xF0, 0x01, 0x2A, 0x0F, 0x01, 0x80, 0xFF, 0xF7},
       GlobalParametersDump{{0x01, 0x80, 0xFF}}},
      {"inquiry, any device byte", {0xF0, 0x7E, 0x10, 0x06, 0x01, 0xF7}, DeviceInquiry{}},
      {"keyboard reply, 15 bytes",
       {0xF0, 0x7E, 0x00, 0x06, 0x02, 0x01, 0x2A, 0x01, 0x00, 0x00, 0x01, 0x00, 0x04, 0x02, 0xF7},
       DeviceInquiryReply{{0x01, 0x00, 0x04, 0x02}}},
      {"module reply (family 2B)",
       {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2B, 0x01, 0x00, 0x00, 0x01, 0x04, 0x02, 0xF7},
       DeviceInquiryReply{{0x01, 0x04, 0x02}}},
      {"reply 12 bytes", {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2A, 0x05, 0x06, 0x07, 0x09, 0xF7},
       DeviceInquiryReply{{0x09}}},
  };
  for (const auto& c : cases) {
    const auto r = parse_message(c.bytes);
    ASSERT_TRUE(r) << c.label << ": " << fmt_core_error(r.error());
    EXPECT_EQ(*r, c.message) << c.label;
  }
}

TEST(EncodeMessage, WireLayouts) {
  // Byte-exact layouts, so a change that alters both encoder and parser alike, which a round trip
  // would not notice, still fails here. Inquiries are written with device byte 7F, though the
  // parser takes any.
  const std::pair<SysexMessage, Bytes> cases[] = {
      {ProgramRequest{3, 98}, {0xF0, 0x01, 0x2A, 0x05, 0x03, 0x62, 0xF7}},
      {EditBufferRequest{}, {0xF0, 0x01, 0x2A, 0x06, 0xF7}},
      {GlobalParametersRequest{}, {0xF0, 0x01, 0x2A, 0x0E, 0xF7}},
      {GlobalParametersDump{{0x10, 0x20}}, {0xF0, 0x01, 0x2A, 0x0F, 0x10, 0x20, 0xF7}},
      {DeviceInquiry{}, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7}},
      {DeviceInquiryReply{{1, 4, 2}},
       {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2A, 0x01, 0x00, 0x00, 0x01, 0x04, 0x02, 0xF7}},
      {DeviceInquiryReply{}, {0xF0, 0x7E, 0x7F, 0x06, 0x02, 0x01, 0x2A, 0x01, 0x00, 0x00, 0xF7}},
  };
  for (const auto& [message, bytes] : cases) EXPECT_EQ(encode_message(message), bytes);

  const Program p = testdata::varied_program(5);
  // Program 17 is 0x11 on the wire, after bank 2 in the fifth byte.
  const Bytes dump = encode_message(ProgramDump{2, 17, p});
  ASSERT_EQ(dump.size(), PROGRAM_DUMP_SIZE);
  EXPECT_EQ(Bytes(dump.begin(), dump.begin() + 6), (Bytes{0xF0, 0x01, 0x2A, 0x02, 0x02, 0x11}));
  // Everything between the 6-byte head and F7 must be the packed program, with nothing added.
  EXPECT_EQ(Bytes(dump.begin() + 6, dump.end() - 1), pack_7bit(p.bytes()));
  EXPECT_EQ(dump.back(), 0xF7);
  const Bytes edit = encode_message(EditBufferDump{p});
  ASSERT_EQ(edit.size(), EDIT_BUFFER_DUMP_SIZE);
  EXPECT_EQ(Bytes(edit.begin(), edit.begin() + 4), (Bytes{0xF0, 0x01, 0x2A, 0x03}));
  // The one encoding shown here that does not parse back: an empty payload gives 11 bytes, while a
  // reply needs at least 12.
  EXPECT_EQ(parse_message(encode_message(DeviceInquiryReply{})).error(), CoreError::not_for_device());
}

// Covers every message kind. Equality is checked on the variant, so a message that came back as
// another kind would fail too.
TEST(EncodeMessage, RoundTripsEveryKindWithVariedFields) {
  std::vector<SysexMessage> messages = {EditBufferRequest{}, GlobalParametersRequest{},
                                        DeviceInquiry{}, GlobalParametersDump{}};
  for (std::uint32_t seed = 0; seed < 16; ++seed) {
    const auto bank = static_cast<std::uint8_t>(seed % 8);
    // 37 shares no factor with 99, so the 16 seeds give 16 different programs (0, 37, 74, 12 and
    // so on), while the banks run through all eight twice.
    const auto program = static_cast<std::uint8_t>((seed * 37) % 99);
    messages.emplace_back(ProgramDump{bank, program, testdata::varied_program(seed)});
    messages.emplace_back(EditBufferDump{testdata::varied_program(seed + 100)});
    messages.emplace_back(ProgramRequest{bank, program});
    // Lengths run from 0 to 195 in steps of 13, so the empty dump is included. The fill below
    // stays under 0x80.
    Bytes data(seed * 13, 0);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i % 128);
    messages.emplace_back(GlobalParametersDump{data});
    // One byte more than the seed, because an empty payload would not parse back.
    Bytes payload(seed + 1, 0x7F);
    messages.emplace_back(DeviceInquiryReply{payload});
  }
  // The highest slot, F4:99, with a default program.
  messages.emplace_back(ProgramDump{7, 98, Program{}});
  Program all_ff;
  // All top bits are set, so each bit used in the packing headers is exercised.
  all_ff.bytes().fill(0xFF);
  messages.emplace_back(ProgramDump{0, 0, all_ff});
  for (const auto& m : messages) {
    const auto r = parse_message(encode_message(m));
    ASSERT_TRUE(r) << m.index() << ": " << fmt_core_error(r.error());
    EXPECT_EQ(*r, m) << m.index();
  }
}

TEST(Pack7bit, Examples) {
  // In the second case bytes 0 and 2 have their top bit set, giving header 05. The eight-byte case
  // spills into a second group with its own header, 01. The last case sets only byte 6, which is
  // header bit 6, or 0x40.
  const std::pair<Bytes, Bytes> cases[] = {
      {{}, {}},
      {{0x80, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x7F}, {0x05, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x00, 0x7F}},
      {{0x81}, {0x01, 0x01}},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x80},
       {0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x01, 0x00}},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, {0x40, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& [plain, packed] : cases) {
    EXPECT_EQ(pack_7bit(plain), packed);
    const auto back = unpack_7bit(packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, plain);
  }
}

TEST(Pack7bit, SizesAndRoundTripOverLengths) {
  // Covers empty input, full groups and every possible remainder more than once.
  for (std::size_t n = 0; n <= 40; ++n) {
    Bytes plain(n);
    // The product wraps at 256, which gives a mix of bytes with and without the top bit that
    // differs for each length.
    for (std::size_t i = 0; i < n; ++i) plain[i] = static_cast<std::uint8_t>(i * 73 + n);
    const Bytes packed = pack_7bit(plain);
    // Each full group takes 8 bytes, and a remainder takes its own length plus a header: 9 bytes
    // pack to 8 + 3 = 11.
    EXPECT_EQ(packed.size(), 8 * (n / 7) + (n % 7 ? n % 7 + 1 : 0)) << n;
    for (const auto b : packed) ASSERT_LT(b, 0x80);
    const auto back = unpack_7bit(packed);
    ASSERT_TRUE(back) << n;
    EXPECT_EQ(*back, plain) << n;
  }
  // Ties the constant used for the dump sizes to what the packer really produces for a program.
  EXPECT_EQ(pack_7bit(testdata::varied_program(9).bytes()).size(), PACKED_PROGRAM_SIZE);
}

TEST(Unpack7bit, Errors) {
  // A lone header is refused both as the whole input and after a full group. A single 0x80 would
  // be a lone header too, but the high bit is reported first.
  const std::pair<Bytes, CoreError> cases[] = {
      {{0x05}, CoreError::lone_header_byte()},
      {{0, 1, 2, 3, 4, 5, 6, 7, 0x05}, CoreError::lone_header_byte()},
      {{0x80}, CoreError::high_bit_set(0)},
      {{0x05, 0x80}, CoreError::high_bit_set(1)},
      // Every byte is scanned before grouping, so a late high bit beats an early lone header.
      {{0, 1, 2, 3, 4, 5, 6, 7, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}, CoreError::high_bit_set(17)},
  };
  for (const auto& [packed, error] : cases) {
    const auto r = unpack_7bit(packed);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), error);
  }
  // Header bits beyond the group's bytes are ignored.
  EXPECT_EQ(*unpack_7bit(Bytes{0x7F, 0x01}), (Bytes{0x81}));
}

TEST(UnpackProgram, LengthAndErrors) {
  const Program p = testdata::varied_program(11);
  const Bytes packed = pack_7bit(p.bytes());
  EXPECT_EQ(*unpack_program(packed), p);
  // Dropping 8 bytes leaves 1163, which still groups cleanly: 145 full groups and a header with 2
  // bytes unpack to 145 * 7 + 2 = 1017. The error therefore comes from the program length and not
  // from the packing.
  const Bytes shorter(packed.begin(), packed.end() - 8);
  EXPECT_EQ(unpack_program(shorter).error(), CoreError::wrong_data_length(1017));
  Bytes high = packed;
  // The length is right here, so only the high bit at index 3 can be the cause.
  high[3] = 0x90;
  EXPECT_EQ(unpack_program(high).error(), CoreError::high_bit_set(3));
  Bytes lone = packed;
  lone.resize(1169);  // 146 full groups and one lone header
  EXPECT_EQ(unpack_program(lone).error(), CoreError::lone_header_byte());
}

TEST(VersionString, Cases) {
  // Bytes are printed in decimal without padding, a single byte gets no dot, and an empty payload
  // gives empty text.
  const std::pair<Bytes, std::string_view> cases[] = {
      {{1, 0, 4, 2}, "1.0.4.2"}, {{1, 4, 2}, "1.4.2"}, {{127}, "127"}, {{}, ""}, {{0, 10}, "0.10"},
  };
  for (const auto& [payload, text] : cases) EXPECT_EQ(version_string(payload), text);
}

}  // namespace
}  // namespace velmar::core
