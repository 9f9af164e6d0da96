/*
 * Checks build_csv and csv_field by exact byte comparison, mainly from tables of input and
 * expected text. The row helper builds input rows, and kHead supplies the fixed start of a file,
 * so a changed header shows up in every test that builds a whole sheet.
 */
#include "csv.hpp"

#include <gtest/gtest.h>

namespace velmar::sheet {
namespace {

const std::string kHead = "\xEF\xBB\xBF" "Slot,Name,Layer B,Favourite,Tags\r\n";

SheetRow row(std::string slot, std::string name, std::string layer_b, bool favourite = false,
             std::vector<std::string> tags = {}) {
  return SheetRow{std::move(slot), std::move(name), std::move(layer_b), favourite,
                  std::move(tags)};
}

TEST(Csv, SheetWithoutRowsIsTheMarkAndTheHeaderOnly) {
  const Sheet cases[] = {
      Sheet{"Prophet 12", "note", {}},
      Sheet{"Prophet 12", "note", {SheetSection{"U1", {}}, SheetSection{"", {}}}},
  };
  for (const auto& s : cases) {
    // The size is checked apart from kHead: 3 bytes of mark, 32 of column titles and commas, 2 of
    // CR LF.
    const auto out = build_csv(s);
    EXPECT_EQ(out.size(), 37u);
    EXPECT_EQ(out, kHead);
  }
}

struct LineCase {
  SheetRow row;
  std::string line;  // without the CR LF
};

TEST(Csv, EachRowIsOneLineOfFiveQuotedFields) {
  // A lone double quote shows both steps: it is doubled, then wrapped, which gives four in the
  // file.
  const LineCase cases[] = {
      {row("U1:05", "Big Pad", "Pluck"), "U1:05,Big Pad,Pluck,,"},
      {row("U2:10", "Pad, soft", "Pluck", true, {"Pad", "Warm"}),
       "U2:10,\"Pad, soft\",Pluck,yes,Pad; Warm"},
      {row("U1:01", "\"", "a\"b\"c"), "U1:01,\"\"\"\",\"a\"\"b\"\"c\",,"},
      {row("U1:02", "two\nlines", "cr\rhere"), "U1:02,\"two\nlines\",\"cr\rhere\",,"},
      {row("edit 3", "Solo", "", false, {"one"}), "edit 3,Solo,,,one"},
      // Only the joined text is quoted: the "; " between tags is never escaped.
      {row("U1:03", "A", "B", false, {"x,y", "z"}), "U1:03,A,B,,\"x,y; z\""},
      // Spaces, semicolons and characters outside ASCII stay as they are.
      {row("U1:04", " pad ", "a;b", true, {"\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89", "caf\xC3\xA9"}),
       "U1:04, pad ,a;b,yes,\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89; caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    const Sheet s{"t", "n", {SheetSection{"U1", {c.row}}}};
    EXPECT_EQ(build_csv(s), kHead + c.line + "\r\n") << c.line;
  }
}

TEST(Csv, FieldsThatASpreadsheetWouldRunGetALeadingQuote) {
  // A leading tab gets the single quote alone, since a tab is no reason for wrapping; a leading CR
  // gets both.
  const std::pair<std::string, std::string> cases[] = {
      {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"+1", "'+1"},
      {"-bass", "'-bass"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\tpad", "'\tpad"},
      {"\rpad", "\"'\rpad\""},
      {"=1,2", "\"'=1,2\""},
      // Only the first character counts.
      {"Pad=Warm", "Pad=Warm"},
      {" =1", " =1"},
      {"", ""},
  };
  for (const auto& [text, field] : cases) EXPECT_EQ(csv_field(text), field) << text;

  // The tags are judged as the joined field: a formula in a later tag starts no field.
  const Sheet s{"t", "n", {SheetSection{"", {row("-1", "=cmd", "@x", false, {"+a", "=b"})}}}};
  // The joined tags "+a; =b" get one single quote, at their start; the empty favourite field stays
  // empty.
  EXPECT_EQ(build_csv(s), kHead + "'-1,'=cmd,'@x,,'+a; =b\r\n");
}

TEST(Csv, RowsFollowInSectionThenRowOrderWithoutSectionLines) {
  // The title, the note and the bank names have no place in the CSV, so the expected text goes
  // straight from U1:02 to F4:99 across the empty section.
  const Sheet s{"Title not written",
                "Note not written",
                {SheetSection{"U1", {row("U1:01", "A", "a", true), row("U1:02", "B", "b")}},
                 SheetSection{"", {}},
                 SheetSection{"F4", {row("F4:99", "C", "c", false, {"t1", "t2", "t3"})}}}};
  const std::string expected = kHead +
                               "U1:01,A,a,yes,\r\n"
                               "U1:02,B,b,,\r\n"
                               "F4:99,C,c,,t1; t2; t3\r\n";
  EXPECT_EQ(build_csv(s), expected);
}

}  // namespace
}  // namespace velmar::sheet
