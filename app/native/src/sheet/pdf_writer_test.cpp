/*
 * Checks the PDF writer at the level of exact bytes. The first tests compare single tokens and a
 * whole content stream with literal text; the document test then reads the offsets back out of a
 * finished file and follows them to the objects. The last test checks that a wrong object number
 * ends the process.
 */
#include "pdf_writer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "pdf_tools_for_tests.hpp"
#include "temp_dir.hpp"

namespace velmar::sheet::pdf {
namespace {

TEST(PdfWriter, NumbersAreTheShortestFloatTextWithoutExponent) {
  // The sums are done in 32-bit floats on purpose: 7 × 4.8 + 5 gives 38.600002, and number() must
  // show that value and not round it to 38.6.
  const std::pair<float, const char*> cases[] = {
      {72.0f, "72"},
      {0.0f, "0"},
      {-0.0f, "0"},
      {0.45f, "0.45"},
      {14.6f, "14.6"},
      {2.0f * 4.8f + 5.0f, "14.6"},
      {7.0f * 4.8f + 5.0f, "38.600002"},
      {1.0f * -13.4f + 728.6f, "715.19995"},
      {-13.4f, "-13.4"},
      {1e-7f, "0.0000001"},
      {-2.5e-5f, "-0.000025"},
      {1e20f, "100000000000000000000"},
      {123456789.0f, "123456790"},
      {1.5e10f, "15000000000"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(number(v), text) << text;
}

TEST(PdfWriter, StringsEscapeParenthesesAndBackslashOnly) {
  EXPECT_EQ(literal_string("Pad (soft) \\ x"), "(Pad \\(soft\\) \\\\ x)");
  EXPECT_EQ(literal_string(""), "()");
  EXPECT_EQ(literal_string("caf\xE9"), "(caf\xE9)");
  // The length 5 is needed because the bytes include zeros; without it the string would end after
  // FE FF.
  EXPECT_EQ(hex_string(std::string("\xFE\xFF\0A\0", 5)), "<FEFF004100>");
}

TEST(PdfWriter, TextStringsAreLiteralForPrintableAsciiElseUtf16Hex) {
  // One byte outside 20 to 7E is enough to switch the whole string to UTF-16, which is why the tab
  // case has no literal part.
  const std::pair<std::string, std::string> cases[] = {
      {"Prophet 12", "(Prophet 12)"},
      {"", "()"},
      {"a(b)", "(a\\(b\\))"},
      {"Prophet 12 \xC2\xB7 U1",
       "<FEFF00500072006F0070006800650074002000310032002000B7002000550031>"},
      {"tab\there", "<FEFF00740061006200090068006500720065>"},  // a control character
      {"\xCE\xA3\xD0\x96", "<FEFF03A30416>"},        // Greek, Cyrillic
      {"\xF0\x9F\x8E\xB9", "<FEFFD83CDFB9>"},        // above U+FFFF: a surrogate pair
      {"a\xFF", "<FEFF0061FFFD>"},                   // not UTF-8
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(text_string(in), out) << in;
  }
}

TEST(PdfWriter, ContentOperatorsOnePerLine) {
  Content c;
  c.begin_text();
  c.font("F2", 7.5f);
  c.move_text(42.0f, 786.0f);
  c.show_text("a(b)");
  c.end_text();
  c.fill_grey(0.94f);
  c.rect(40.0f, 711.19995f, 249.5f, 13.4f);
  c.fill();
  c.stroke_grey(0.7f);
  c.line_width(0.5f);
  c.move_to(42.0f, 740.0f);
  c.line_to(287.5f, 740.0f);
  c.stroke();
  // Comparing the complete stream also fixes the order of the operators and the line break after
  // the last one.
  EXPECT_EQ(c.bytes(),
            "BT\n/F2 7.5 Tf\n42 786 Td\n(a\\(b\\)) Tj\nET\n0.94 g\n40 711.19995 249.5 13.4 re\nf\n"
            "0.7 G\n0.5 w\n42 740 m\n287.5 740 l\nS\n");
}

// Every cross-reference entry must point at its "<n> 0 obj" line and startxref at "xref".
TEST(PdfWriter, CrossReferenceTablePointsAtEveryObject) {
  Document doc;
  doc.object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  doc.object(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  doc.object(3, "<< /Type /Page /MediaBox [0 0 595 842] /Parent 2 0 R /Contents 4 0 R >>");
  doc.stream(4, "0.5 g\n0 0 10 10 re\nf");
  doc.object(5, "<< /Title (x) >>");
  const std::string file = doc.finish(1, 5);

  ASSERT_EQ(file.rfind("%PDF-1.7\n", 0), 0u);
  const auto sx = file.rfind("startxref\n");
  ASSERT_NE(sx, std::string::npos);
  // "startxref" and its line break take 10 characters; atoll then stops at the end of the number's
  // line.
  const auto xref = static_cast<std::size_t>(std::atoll(file.c_str() + sx + 10));
  ASSERT_EQ(file.compare(xref, 12, "xref\n0 6\n000"), 0);
  // Five characters for "xref" with its line break and four for "0 6" with its own make 9. This
  // holds only while the entry count has one digit.
  const std::size_t first = xref + 9;  // after "xref\n0 6\n"
  EXPECT_EQ(file.substr(first, 20), "0000000000 65535 f\r\n");
  for (int n = 1; n <= 5; ++n) {
    // Entry 0 is the free one, so object n is n entries of 20 bytes further on.
    const std::string entry = file.substr(first + 20 * static_cast<std::size_t>(n), 20);
    ASSERT_EQ(entry.substr(10), " 00000 n\r\n") << entry;
    // atoll reads decimal whatever the leading zeros, so "0000000015" is 15.
    const auto offset = static_cast<std::size_t>(std::atoll(entry.c_str()));
    // Eight characters cover the whole header line of an object with a one-digit number.
    EXPECT_EQ(file.compare(offset, 8, std::to_string(n) + " 0 obj\n"), 0) << n;
  }
  // The data is 6 + 13 + 1 = 20 bytes: two lines with their breaks and the final "f" without one.
  EXPECT_NE(file.find("<< /Length 20 >>\nstream\n0.5 g\n0 0 10 10 re\nf\nendstream"),
            std::string::npos);
  EXPECT_NE(file.find("trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>"), std::string::npos);
  EXPECT_TRUE(file.ends_with("%%EOF\n"));

  velmar::testing::TempDir dir;
  velmar::testing::write_file(dir / "w.pdf", file);
  testing::expect_valid_pdf(dir / "w.pdf");
}

TEST(PdfWriterDeathTest, ObjectNumbersOutOfOrderAreABrokenInvariant) {
  // No object has been written yet, so only number 1 would be accepted. The statement runs in a
  // child process, whose abort is caught and whose stderr is matched.
  EXPECT_DEATH(
      {
        Document doc;
        doc.object(2, "null");
      },
      "out of order");
}

}  // namespace
}  // namespace velmar::sheet::pdf
