/*
 * Tests the PDF sheet on three levels: the helper functions on their own, the exact bytes of the
 * file and its content streams, and the written file as PDF tools see it. stream_of cuts a page's
 * stream out of the raw bytes and text_op builds the text object expected in it, so the layout
 * checks are plain string comparisons. Written builds a file and saves it for expect_valid_pdf,
 * page_count and page_text. The expected positions are printed floats such as 715.19995, so a
 * reordered sum in the layout code can fail these tests without a visible shift on paper.
 */
#include "pdf_sheet.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fmt/format.h>

#include "pdf_tools_for_tests.hpp"
#include "temp_dir.hpp"

namespace velmar::sheet {
namespace {

using velmar::sheet::testing::expect_valid_pdf;
using velmar::sheet::testing::info_field;
using velmar::sheet::testing::page_count;
using velmar::sheet::testing::page_text;

SheetRow row(std::string slot, std::string name, std::string layer_b = "",
             bool favourite = false, std::vector<std::string> tags = {}) {
  return SheetRow{std::move(slot), std::move(name), std::move(layer_b), favourite,
                  std::move(tags)};
}

// The 99 slots of a bank, "<bank>:01" … "<bank>:99", named "<bank> Patch NN".
SheetSection bank(const std::string& code, std::size_t rows = 99) {
  SheetSection s{code, {}};
  for (std::size_t i = 1; i <= rows; ++i) {
    // Two digits are a minimum width, not a limit: 7 gives 07 and 101 gives 101, which the test of
    // a second page relies on for a wider slot column.
    const auto nn = fmt::format("{:02}", i);
    s.rows.push_back(row(code + ":" + nn, code + " Patch " + nn, "B" + nn, i % 10 == 3));
  }
  return s;
}

// The data of the stream object `object`, as /Length gives it.
std::string stream_of(const std::string& file, int object) {
  // The leading line feed keeps a search for object 1 from matching 11.
  const std::string start = fmt::format("\n{} 0 obj\n<< /Length ", object);
  const auto at = file.find(start);
  if (at == std::string::npos) {
    // The empty return lets the calling test run on and report its own failed checks as well.
    ADD_FAILURE() << "no stream object " << object;
    return {};
  }
  const auto length = static_cast<std::size_t>(std::atoll(file.c_str() + at + start.size()));
  // 10 is the length of the searched text, so data is the first byte after it. The stream is then
  // measured by /Length alone, and endstream right behind it confirms that length.
  const auto data = file.find(">>\nstream\n", at) + 10;
  EXPECT_EQ(file.compare(data + length, 11, "\nendstream\n"), 0) << "length of " << object;
  return file.substr(data, length);
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Mirrors the five operators of pdf_text. The bytes are put in as given, so a caller must escape
// parentheses and backslashes itself.
std::string text_op(const std::string& font, const std::string& at, const std::string& bytes) {
  return "BT\n/" + font + " Tf\n" + at + " Td\n(" + bytes + ") Tj\nET\n";
}

// Writes the PDF into a fresh folder and runs the real tools on it.
struct Written {
  // Members are initialised in the order declared here: dir must come before file, whose path is
  // built from it.
  velmar::testing::TempDir dir;
  std::filesystem::path file;
  std::string bytes;
  explicit Written(const Sheet& sheet) : file(dir / "sheet.pdf"), bytes(build_pdf(sheet)) {
    velmar::testing::write_file(file, bytes);
  }
};

TEST(PdfSheet, TextBytesKeepLatin1AndMakeEveryOtherCharacterOneQuestionMark) {
  // Input is UTF-8 and the expected text is single bytes: C3 A9 goes in, E9 comes out. A character
  // of three or four bytes still gives one question mark.
  const std::pair<std::string, std::string> cases[] = {
      {"Big Pad ~", "Big Pad ~"},
      {"caf\xC3\xA9 \xC3\x9F \xC2\xB7", "caf\xE9 \xDF \xB7"},  // é ß ·
      {"\xC2\xA0\xC3\xBF", "\xA0\xFF"},                          // U+00A0, U+00FF
      {"\x7F\xC2\x80\xC2\x9F", "???"},                            // DEL, C1 controls
      {"\t\n\r", "???"},
      {"\xC4\x80", "?"},                                          // U+0100
      {"\xCE\xA3 \xD0\x96", "? ?"},                               // Greek, Cyrillic
      {"\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89", "???"},           // Japanese
      {"\xF0\x9F\x8E\xB9", "?"},                                  // above U+FFFF
      {"a\xFFz", "a?z"},                                          // not UTF-8
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pdf_text_bytes(in), out) << in;
}

TEST(PdfSheet, TextBytesWriteEverySpaceSeparatorAsAPlainSpace) {
  // Some literals are split because a hex escape takes in every hex digit after it: \xA8 followed
  // directly by b would read as one longer escape.
  const std::pair<std::string, std::string> cases[] = {
      {"2:07\xE2\x80\xAFPM", "2:07 PM"},                      // U+202F narrow no-break space
      {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a b c"},         // line and paragraph separators
      // U+3000, U+2003, U+200A, U+1680
      {"\xE3\x80\x80\xE2\x80\x83\xE2\x80\x8A\xE1\x9A\x80", "    "},
      {"\xE2\x81\x9F", " "},                                  // U+205F
      {"x\xC2\xA0y", "x\xA0y"},                               // U+00A0 is Latin-1 and stays
      {"\xE2\x80\x8B\xEF\xBB\xBF", "??"},                     // zero-width space, BOM: not blanks
      {"\t", "?"},                                            // a control, not a separator
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(pdf_text_bytes(in), out) << in;
}

TEST(PdfSheet, ADateNoteWithANarrowSpaceReadsWithABlank) {
  Written w(Sheet{"Banks", "Read Dec 26, 2026, 2:07\xE2\x80\xAFPM", {}});
  // Object 9 is the content of the first page, as page_refs pairs 8 with 9.
  EXPECT_NE(stream_of(w.bytes, 9).find("(Read Dec 26, 2026, 2:07 PM) Tj"), std::string::npos);
  expect_valid_pdf(w.file);
  const auto text = page_text(w.file);
  EXPECT_NE(text.find("2:07 PM"), std::string::npos) << text;
}

TEST(PdfSheet, BankPrefixIsStrippedOnlyWhenTheSectionHasABankAndTheSlotStartsWithIt) {
  // U2 without a colon stays whole, "U2:" leaves an empty text, and u2:05 stays because the match
  // is case-sensitive.
  const SheetSection u2{"U2", {row("U2:07", ""), row("U1:07", ""), row("U2", ""), row("U2:", ""),
                               row("edit 3", ""), row("u2:05", "")}};
  EXPECT_EQ(strip_bank_prefix(u2),
            (std::vector<std::string>{"07", "U1:07", "U2", "", "edit 3", "u2:05"}));
  // With an empty bank, ":x" shows that the colon alone is not taken for a prefix.
  const SheetSection list{"", {row("U1:05", ""), row(":x", ""), row("edit 12", "")}};
  EXPECT_EQ(strip_bank_prefix(list), (std::vector<std::string>{"U1:05", ":x", "edit 12"}));
}

TEST(PdfSheet, PageRefsPairEachPageWithItsContent) {
  EXPECT_EQ(page_refs(1), (std::vector<std::pair<int, int>>{{8, 9}}));
  EXPECT_EQ(page_refs(3), (std::vector<std::pair<int, int>>{{8, 9}, {10, 11}, {12, 13}}));
}

struct PaginationCase {
  const char* what;
  std::vector<SheetSection> sections;
  std::vector<std::pair<std::string, std::size_t>> pages;  // heading, rows
};

TEST(PdfSheet, SectionsAreCutIntoPagesOfAHundredRows) {
  const std::string dot = " \u00B7 ";
  // Exactly 100 rows must not open a second page and 101 must; sections without rows add no page
  // unless the whole sheet has none.
  const PaginationCase cases[] = {
      {"no sections", {}, {{"T", 0}}},
      {"only empty sections", {SheetSection{"U1", {}}, SheetSection{"", {}}}, {{"T", 0}}},
      {"one bank", {bank("U1")}, {{"T" + dot + "U1", 99}}},
      {"a hundred", {bank("U1", 100)}, {{"T" + dot + "U1", 100}}},
      {"101 rows", {bank("U3", 101)}, {{"T" + dot + "U3", 100}, {"T" + dot + "U3", 1}}},
      {"250 rows", {bank("F1", 250)},
       {{"T" + dot + "F1", 100}, {"T" + dot + "F1", 100}, {"T" + dot + "F1", 50}}},
      {"empty section between banks", {bank("U1", 3), SheetSection{"U2", {}}, bank("F4", 2)},
       {{"T" + dot + "U1", 3}, {"T" + dot + "F4", 2}}},
      {"the file list", {SheetSection{"", {row("edit 1", "x")}}}, {{"T", 1}}},
  };
  for (const auto& c : cases) {
    const Sheet sheet{"T", "n", c.sections};
    const auto pages = paginate(sheet);
    // A wrong page count ends the test here, before the loop could index past the expected pages.
    ASSERT_EQ(pages.size(), c.pages.size()) << c.what;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].heading, c.pages[i].first) << c.what << " page " << i + 1;
      EXPECT_EQ(pages[i].rows.size(), c.pages[i].second) << c.what << " page " << i + 1;
    }
  }
  // Rows keep sheet order across pages.
  const Sheet big{"T", "n", {bank("U1", 101)}};
  // The pages hold pointers to the rows of big, so the sheet needs a name: a temporary passed to
  // paginate would be gone before the checks below.
  const auto pages = paginate(big);
  EXPECT_EQ(pages[0].rows.front().slot, "01");
  EXPECT_EQ(pages[0].rows.back().row->name, "U1 Patch 100");
  EXPECT_EQ(pages[1].rows.front().row->name, "U1 Patch 101");
}

TEST(PdfSheet, ObjectsHaveFixedNumbersInTableOrder) {
  const Sheet sheet{"Prophet 12", "n", {bank("U1", 1), bank("U2", 1), bank("U3", 1)}};
  const std::string file = build_pdf(sheet);
  const std::string font =
      "<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>";
  const std::string page =
      "<< /Type /Page /MediaBox [0 0 595 842] /Parent 2 0 R /Contents {} 0 R /Resources << "
      "/Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R /F4 6 0 R >> >> >>";
  const std::string head =
      "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [8 0 R 10 0 R 12 0 R] /Count 3 >>\nendobj\n"
      "3 0 obj\n" + fmt::format(fmt::runtime(font), "Helvetica") + "\nendobj\n"
      "4 0 obj\n" + fmt::format(fmt::runtime(font), "Helvetica-Bold") + "\nendobj\n"
      "5 0 obj\n" + fmt::format(fmt::runtime(font), "Courier") + "\nendobj\n"
      "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>\nendobj\n"
      "7 0 obj\n<< /Title (Prophet 12) /Creator (Velmar Librarian) >>\nendobj\n"
      "8 0 obj\n" + fmt::format(fmt::runtime(page), 9) + "\nendobj\n"
      "9 0 obj\n<< /Length ";
  EXPECT_EQ(file.substr(0, head.size()), head);

  // Each page object is followed directly by its content, objects 1 … 13 in order.
  std::size_t last = 0;
  for (int n = 1; n <= 13; ++n) {
    const auto at = file.find(fmt::format("\n{} 0 obj\n", n));
    ASSERT_NE(at, std::string::npos) << n;
    EXPECT_GT(at, last) << n;
    last = at;
  }
  for (int p = 0; p < 3; ++p) {
    EXPECT_NE(file.find(fmt::format("{} 0 obj\n", 8 + 2 * p) +
                        fmt::format(fmt::runtime(page), 9 + 2 * p) + "\nendobj\n" +
                        fmt::format("{} 0 obj\n<< /Length ", 9 + 2 * p)),
              std::string::npos)
        << p;
  }
  // Three pages use objects 8 to 13. /Size is 14 because it also counts object 0, the head of the
  // free list.
  EXPECT_EQ(file.find("14 0 obj"), std::string::npos);
  EXPECT_NE(file.find("trailer\n<< /Size 14 /Root 1 0 R /Info 7 0 R >>"), std::string::npos);
}

TEST(PdfSheet, PageContentIsTheExactOperatorSequence) {
  // The slots lose "U1:" and become 01 and 02, so the slot column has its least width, 2 × 4.8 + 5
  // = 14.6. The parentheses in the note check escaping inside a full page.
  const Sheet sheet{"Prophet 12",
                    "Keyboard (OS 1.4) \u00B7 U1",
                    {SheetSection{"U1",
                                  {row("U1:01", "Big Pad", "Pluck", true, {"Pad"}),
                                   row("U1:02", "Lead", "", false)}}}};
  // The name starts at 42 + 14.6 + 10 = 66.6 and Layer B 100.8 further on, at 167.4. Row 2 sits at
  // 728.6 - 13.4, which is 715.19995 in float, and its band 4 lower. A row draws slot and Layer B
  // in grey first, then the star and name in black; the empty Layer B of Lead still gets a text
  // object.
  const std::string expected =
      text_op("F2 16", "42 786", "Prophet 12 \xB7 U1") +
      "0.45 g\n" +
      text_op("F1 9", "42 770", "Keyboard \\(OS 1.4\\) \xB7 U1") +
      "0.45 g\n" +
      text_op("F2 7.5", "42 744", "Slot") +
      text_op("F2 7.5", "66.6 744", "Name") +
      text_op("F2 7.5", "167.4 744", "Layer B") +
      "0.7 G\n0.5 w\n42 740 m\n287.5 740 l\nS\n"
      "0.45 g\n" +
      text_op("F3 8", "42 728.6", "01") +
      text_op("F3 8", "167.4 728.6", "Pluck") +
      "0 g\n" +
      text_op("F4 7", "56.6 729.1", "H") +
      text_op("F3 8", "66.6 728.6", "Big Pad") +
      "0.94 g\n40 711.19995 249.5 13.4 re\nf\n"
      "0.45 g\n" +
      text_op("F3 8", "42 715.19995", "02") +
      text_op("F3 8", "167.4 715.19995", "") +
      "0 g\n" +
      text_op("F3 8", "66.6 715.19995", "Lead") +
      "0.45 g\n" +
      text_op("F1 8", "42 28", "Velmar Librarian \xB7 page 1 of 1");
  EXPECT_EQ(stream_of(build_pdf(sheet), 9), expected);
}

TEST(PdfSheet, EmptySheetIsOnePageWithHeadingNoteAndFooterOnly) {
  // No sections and a section without rows must give the same page: paginate adds one under the
  // bare title in both cases.
  const std::vector<SheetSection> cases[] = {{}, {SheetSection{"U1", {}}}};
  for (const auto& sections : cases) {
    Written w(Sheet{"Prophet 12", "", sections});
    // "0.45 g" comes twice because the note and the footer each set their own grey, with no column
    // drawn in between.
    EXPECT_EQ(stream_of(w.bytes, 9),
              text_op("F2 16", "42 786", "Prophet 12") + "0.45 g\n" +
                  text_op("F1 9", "42 770", "") + "0.45 g\n" +
                  text_op("F1 8", "42 28", "Velmar Librarian \xB7 page 1 of 1"));
    expect_valid_pdf(w.file);
    EXPECT_EQ(page_count(w.file), 1);
    EXPECT_NE(page_text(w.file).find("Velmar Librarian \u00B7 page 1 of 1"), std::string::npos);
  }
}

TEST(PdfSheet, OneFullBankFillsTwoColumnsWithBandsOnEveryOtherRow) {
  Written w(Sheet{"Prophet 12", "Prophet 12 \u00B7 U1", {bank("U1")}});
  const std::string content = stream_of(w.bytes, 9);

  // Left column: 01 … 50, the last at y = 72; right column: 51 … 99 from the top again.
  EXPECT_NE(content.find(text_op("F3 8", "42 728.6", "01")), std::string::npos);
  EXPECT_NE(content.find(text_op("F3 8", "42 72", "50")), std::string::npos);
  // Right-hand positions are the left ones plus 265.5: 42 becomes 307.5, 66.6 becomes 332.1 and
  // 167.4 becomes 432.9.
  EXPECT_NE(content.find(text_op("F3 8", "307.5 728.6", "51")), std::string::npos);
  EXPECT_NE(content.find(text_op("F3 8", "432.9 728.6", "B51")), std::string::npos);
  EXPECT_NE(content.find(text_op("F3 8", "332.1 728.6", "U1 Patch 51")), std::string::npos);
  // Slot 99 has k = 48 here, so y is about 85.4; the extra digits come from float rounding.
  EXPECT_NE(content.find(text_op("F3 8", "307.5 85.400024", "99")), std::string::npos);
  // Row 53 (k = 2 of the right column) is a favourite: its star sits at x0 + w, raised.
  EXPECT_NE(content.find("0 g\n" + text_op("F4 7", "322.1 702.3", "H") +
                         text_op("F3 8", "332.1 701.8", "U1 Patch 53")),
            std::string::npos);
  // Headers and rule once per column.
  EXPECT_EQ(count(content, "(Slot) Tj"), 2u);
  EXPECT_NE(content.find(text_op("F2 7.5", "332.1 744", "Name") +
                         text_op("F2 7.5", "432.9 744", "Layer B") +
                         "0.7 G\n0.5 w\n307.5 740 m\n553 740 l\nS\n"),
            std::string::npos);
  // Bands behind 02, 04, … 50 (25) and 52, 54, … 98 (24); the count restarts per column.
  EXPECT_EQ(count(content, " re\n"), 49u);
  // A band's line starts with its x, 2 left of the column: 40 or 305.5. The line feed in the
  // search text keeps other numbers that end in these digits out of the count.
  EXPECT_EQ(count(content, "\n40 "), 25u);
  EXPECT_EQ(count(content, "\n305.5 "), 24u);
  // The grey is set back to 0.45 right after the band; otherwise slot 02 would be drawn in the
  // band's own light grey.
  EXPECT_NE(content.find("0.94 g\n40 711.19995 249.5 13.4 re\nf\n0.45 g\n" +
                         text_op("F3 8", "42 715.19995", "02")),
            std::string::npos);
  EXPECT_NE(content.find("0.94 g\n305.5 711.19995 249.5 13.4 re\nf\n0.45 g\n" +
                         text_op("F3 8", "307.5 715.19995", "52")),
            std::string::npos);
  EXPECT_EQ(content.find("0.94 g\n40 724.6 "), std::string::npos);  // 01 has no band
  // Stars only for the favourites: 03, 13, … 93.
  EXPECT_EQ(count(content, "/F4 7 Tf"), 10u);

  expect_valid_pdf(w.file);
  EXPECT_EQ(page_count(w.file), 1);
  const auto text = page_text(w.file);
  for (const char* t : {"Prophet 12 \u00B7 U1", "Slot", "Layer B", "U1 Patch 01", "U1 Patch 99",
                        "B77", "page 1 of 1"}) {
    EXPECT_NE(text.find(t), std::string::npos) << t;
  }
}

TEST(PdfSheet, FourBanksGiveFourNumberedPages) {
  Written w(Sheet{"Prophet 12", "n", {bank("U1"), bank("U2"), bank("F3"), bank("F4")}});
  // Page objects are the even numbers from 8 and contents the odd ones from 9, so four pages end
  // at object 15.
  EXPECT_NE(w.bytes.find("/Kids [8 0 R 10 0 R 12 0 R 14 0 R] /Count 4"), std::string::npos);
  EXPECT_NE(w.bytes.find("\n15 0 obj\n<< /Length "), std::string::npos);
  EXPECT_EQ(w.bytes.find("16 0 obj"), std::string::npos);
  expect_valid_pdf(w.file);
  ASSERT_EQ(page_count(w.file), 4);
  const char* banks[] = {"U1", "U2", "F3", "F4"};
  for (int p = 1; p <= 4; ++p) {
    const auto text = page_text(w.file, p);
    const std::string b = banks[p - 1];
    EXPECT_NE(text.find("Prophet 12 \u00B7 " + b), std::string::npos) << p;
    EXPECT_NE(text.find(b + " Patch 42"), std::string::npos) << p;
    EXPECT_NE(text.find(fmt::format("Velmar Librarian \u00B7 page {} of 4", p)), std::string::npos)
        << text;
  }
}

TEST(PdfSheet, HundredAndOneRowsGiveASecondPageWithOneRow) {
  Written w(Sheet{"Prophet 12", "n", {bank("U1", 101)}});
  const std::string second = stream_of(w.bytes, 11);
  EXPECT_EQ(count(second, "(Slot) Tj"), 1u);
  EXPECT_EQ(count(second, "/F3 8 Tf"), 3u);  // slot, Layer B, name of the one row
  EXPECT_NE(second.find(text_op("F3 8", "42 728.6", "101")), std::string::npos);
  // The one row has k = 0 on its page, so it gets no band although it is row 101 of the section.
  EXPECT_EQ(second.find(" re\n"), std::string::npos);
  // Three-digit slots widen the slot column: w = 3 × 4.8 + 5.
  EXPECT_NE(second.find(text_op("F3 8", "71.4 728.6", "U1 Patch 101")), std::string::npos);
  EXPECT_NE(second.find(text_op("F1 8", "42 28", "Velmar Librarian \xB7 page 2 of 2")),
            std::string::npos);
  expect_valid_pdf(w.file);
  ASSERT_EQ(page_count(w.file), 2);
  EXPECT_NE(page_text(w.file, 2).find("Prophet 12 \u00B7 U1"), std::string::npos);
  EXPECT_NE(page_text(w.file, 2).find("U1 Patch 101"), std::string::npos);
}

TEST(PdfSheet, FileListKeepsWholeSlotLabelsInAWiderColumn) {
  // The section has no bank, so nothing is stripped and the heading is the title alone.
  Written w(Sheet{"My Bank.syx", "3 patches",
                  {SheetSection{"", {row("U1:05", "Pad"), row("edit 12", "Keys", "Bass", true),
                                     row("U2:07", "Lead")}}}});
  const std::string content = stream_of(w.bytes, 9);
  EXPECT_NE(content.find(text_op("F2 16", "42 786", "My Bank.syx")), std::string::npos);
  // w = 7 × 4.8 + 5 = 38.600002 in float.
  EXPECT_NE(content.find(text_op("F3 8", "42 715.19995", "edit 12") +
                         text_op("F3 8", "191.40001 715.19995", "Bass") + "0 g\n" +
                         text_op("F4 7", "80.600006 715.69995", "H") +
                         text_op("F3 8", "90.600006 715.19995", "Keys")),
            std::string::npos);
  EXPECT_NE(content.find("(U1:05) Tj"), std::string::npos);
  expect_valid_pdf(w.file);
  const auto text = page_text(w.file);
  EXPECT_NE(text.find("edit 12"), std::string::npos);
  EXPECT_NE(text.find("U2:07"), std::string::npos);
  EXPECT_EQ(count(content, "\xB7"), 1u);  // the footer's: the heading has no " · "
}

struct SlotWidthCase {
  const char* what;
  std::vector<SheetSection> sections;
  int page;              // 1-based
  const char* name;      // the page's first name
  // Kept as text, because the check looks for the printed number; the test adds the y of the first
  // row or of the column headings.
  const char* name_at;   // its position, x0 + (w + 10)
};

// 100 rows with two-digit slots, then one more row with the given slot.
SheetSection hundred_then(const std::string& slot) {
  SheetSection s = bank("U1");
  // Rows 1 to 99 come from bank; this one fills page 1 with another two-digit slot, so the row
  // after it stands alone on page 2.
  s.rows.push_back(row("U1:99", "Again"));
  s.rows.push_back(row(slot, "Wide"));
  return s;
}

// The slot column is as wide as the longest slot text of its own page, counted in UTF-8 bytes
// after the bank prefix is stripped, and never narrower than two characters.
TEST(PdfSheet, SlotColumnWidthFollowsTheLongestSlotTextOfThePage) {
  // The positions follow 42 + (bytes × 4.8 + 5) + 10. U1:05 has 5 bytes and gives 81; é1 has 2
  // characters but 3 bytes and gives 71.4. Without its prefix, U1:100 also has 3 bytes, but it
  // widens page 2 alone.
  const SlotWidthCase cases[] = {
      {"bank slots lose their prefix", {bank("U1", 3)}, 1, "U1 Patch 01", "66.6"},
      {"one-character slots still get two", {SheetSection{"U1", {row("U1:1", "A")}}}, 1, "A",
       "66.6"},
      {"the file list keeps whole labels", {SheetSection{"", {row("U1:05", "A")}}}, 1, "A", "81"},
      {"bytes, not characters", {SheetSection{"", {row("\xC3\xA9" "1", "A")}}}, 1, "A", "71.4"},
      {"the widest slot of the page counts",
       {SheetSection{"", {row("U1:05", "A"), row("edit 12", "B")}}}, 1, "A", "90.600006"},
      {"a later page's wider slot leaves page 1 alone", {hundred_then("U1:100")}, 1,
       "U1 Patch 01", "66.6"},
      {"the page with the wider slot", {hundred_then("U1:100")}, 2, "Wide", "71.4"},
      {"each section's pages on their own",
       {SheetSection{"", {row("edit 12", "A")}}, bank("U2", 1)}, 2, "U2 Patch 01", "66.6"},
  };
  for (const auto& c : cases) {
    const std::string file = build_pdf(Sheet{"T", "n", c.sections});
    // Page p has its content in object 2p + 7: 9 for page 1, 11 for page 2.
    const std::string content = stream_of(file, 7 + 2 * c.page);
    EXPECT_NE(content.find(text_op("F3 8", std::string(c.name_at) + " 728.6", c.name)),
              std::string::npos)
        << c.what << "\n" << content.substr(0, 600);
    EXPECT_NE(content.find(text_op("F2 7.5", std::string(c.name_at) + " 744", "Name")),
              std::string::npos)
        << c.what;
  }
}

// Several sections, one of them longer than two pages, and an empty one: every page is there
// for the real tools, in order, each under its own section's heading.
TEST(PdfSheet, PagesOfSeveralSectionsAreNumberedInOrder) {
  // 250 rows make three pages, the empty U2 none and the section without a bank one: four in
  // total.
  Written w(Sheet{"Prophet 12", "n",
                  {bank("F1", 250), SheetSection{"U2", {}},
                   SheetSection{"", {row("edit 1", "Loose"), row("U3:07", "Kept")}}}});
  EXPECT_NE(w.bytes.find("/Kids [8 0 R 10 0 R 12 0 R 14 0 R] /Count 4"), std::string::npos);
  expect_valid_pdf(w.file);
  ASSERT_EQ(page_count(w.file), 4);
  // Patches 100, 200 and 250 are the last rows of their pages. The line feed after Prophet 12
  // shows that no bank follows the title, and U3:07 keeps its prefix in a section without a bank.
  const std::pair<const char*, const char*> pages[] = {
      {"Prophet 12 \u00B7 F1", "F1 Patch 100"},
      {"Prophet 12 \u00B7 F1", "F1 Patch 200"},
      {"Prophet 12 \u00B7 F1", "F1 Patch 250"},
      {"Prophet 12\n", "U3:07"},
  };
  for (int p = 1; p <= 4; ++p) {
    const auto text = page_text(w.file, p);
    // rfind with position 0 is a starts-with test: it finds the heading at the very beginning of
    // the page text or not at all.
    EXPECT_EQ(text.rfind(pages[p - 1].first, 0), 0u) << p << "\n" << text;
    EXPECT_NE(text.find(pages[p - 1].second), std::string::npos) << p;
    EXPECT_NE(text.find(fmt::format("Velmar Librarian \u00B7 page {} of 4", p)), std::string::npos)
        << p;
  }
  EXPECT_EQ(page_text(w.file, 4).find("U2"), std::string::npos);
}

TEST(PdfSheet, NamesOutsideLatin1PrintAsQuestionMarksButTheTitleStaysIntact) {
  const std::string greek_title = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1";  // Ελλάδα
  Written w(Sheet{greek_title, "",
                  {SheetSection{"U1",
                                {row("U1:01", "\xD0\x9F\xD0\xB0\xD0\xB4",  // Пад
                                     "Caf\xC3\xA9 \xC3\x9F"),
                                 row("U1:02", "\xE3\x83\x91\xE3\x83\x83\xE3\x83\x89 1")}}}});
  const std::string content = stream_of(w.bytes, 9);
  // Six Greek letters are twelve bytes but six question marks; the dot and the bank that follow
  // still print.
  EXPECT_NE(content.find("(?????? \xB7 U1) Tj"), std::string::npos);
  EXPECT_NE(content.find("(??\?) Tj"), std::string::npos);
  EXPECT_NE(content.find("(??? 1) Tj"), std::string::npos);
  // The title in the document information is UTF-16 with a leading FEFF mark, written in hex: 0395
  // is the first letter, so nothing is lost there.
  EXPECT_NE(w.bytes.find("/Title <FEFF039503BB03BB03AC03B403B1> /Creator (Velmar Librarian)"),
            std::string::npos);
  expect_valid_pdf(w.file);
  EXPECT_EQ(info_field(w.file, "Title"), greek_title);
  EXPECT_EQ(info_field(w.file, "Creator"), "Velmar Librarian");
  const auto text = page_text(w.file);
  EXPECT_NE(text.find("Caf\xC3\xA9 \xC3\x9F"), std::string::npos) << text;
  EXPECT_NE(text.find("??? 1"), std::string::npos) << text;
}

TEST(PdfSheet, ParenthesesAndBackslashesAreEscapedAndPrintAsTyped) {
  Written w(Sheet{"Sheet (draft)", "C:\\Patches",
                  {SheetSection{"U1", {row("U1:01", "Pad (soft)", ")(", true)}}}});
  const std::string content = stream_of(w.bytes, 9);
  // A bare parenthesis could end the string early in the content stream, so each is preceded by a
  // backslash there. In ")(" they are not even balanced.
  EXPECT_NE(content.find("(Pad \\(soft\\)) Tj"), std::string::npos);
  EXPECT_NE(content.find("(\\)\\() Tj"), std::string::npos);
  // Four backslashes in this literal are two in the stream, which stand for the one in the note.
  EXPECT_NE(content.find("(C:\\\\Patches) Tj"), std::string::npos);
  EXPECT_NE(w.bytes.find("/Title (Sheet \\(draft\\))"), std::string::npos);
  expect_valid_pdf(w.file);
  EXPECT_EQ(info_field(w.file, "Title"), "Sheet (draft)");
  const auto text = page_text(w.file);
  for (const char* t : {"Pad (soft)", ")(", "C:\\Patches", "Sheet (draft) \u00B7 U1"}) {
    EXPECT_NE(text.find(t), std::string::npos) << t << "\n" << text;
  }
}

TEST(PdfSheet, EmptyTitleAndNamesStillDrawTheirTextObjects) {
  // With an empty title the heading is only the separator and the bank, so it starts with a blank.
  const std::string content =
      stream_of(build_pdf(Sheet{"", "", {SheetSection{"U1", {row("U1:01", "", "")}}}}), 9);
  EXPECT_EQ(content.rfind(text_op("F2 16", "42 786", " \xB7 U1"), 0), 0u);
  EXPECT_NE(content.find(text_op("F3 8", "66.6 728.6", "")), std::string::npos);
  EXPECT_NE(content.find(text_op("F3 8", "167.4 728.6", "")), std::string::npos);
}

TEST(PdfSheet, TagsAppearNowhere) {
  const std::string file =
      build_pdf(Sheet{"T", "n", {SheetSection{"U1", {row("U1:01", "A", "B", true, {"Qzxtag"})}}}});
  // The tag is a letter sequence that occurs nowhere else in the file, and streams are written
  // uncompressed, so a search of the raw bytes is enough.
  EXPECT_EQ(file.find("Qzxtag"), std::string::npos);
}

}  // namespace
}  // namespace velmar::sheet
