/*
 * Lays a sheet out as a PDF. paginate cuts the sections into pages of rows, page_refs gives each
 * page its object numbers, and build_pdf writes the fixed objects, then one page object and one
 * content stream per page. page_content draws a page through pdf_text, and text from the sheet
 * goes through pdf_text_bytes first because the fonts take one byte per character. The pages point
 * into the sheet instead of copying its rows, so the sheet must stay alive and unchanged while
 * they are used.
 */
#include "pdf_sheet.hpp"

#include <algorithm>
#include <cfloat>

#include <fmt/format.h>
#include "velmar/core/text.hpp"

// Every position is a 32-bit float formed in a fixed order, so that the file is the same on
// every build; that needs float arithmetic without wider intermediates (and the build turns
// off fused multiply-adds).
static_assert(FLT_EVAL_METHOD == 0, "float expressions must be evaluated in float");

namespace velmar::sheet {

namespace {

constexpr std::size_t kRowsPerColumn = 50;
constexpr std::size_t kColumns = 2;
constexpr std::size_t kRowsPerPage = kRowsPerColumn * kColumns;

// Objects 3 to 6 are the fonts F1 to F4, written as plain numbers in build_pdf; page_refs starts
// after kInfo, at 8.
constexpr int kCatalog = 1;
constexpr int kPages = 2;
constexpr int kInfo = 7;

constexpr float kMargin = 42.0f;
constexpr float kHeadingY = 786.0f;
constexpr float kNoteY = 770.0f;
constexpr float kColumnHeaderY = 744.0f;
constexpr float kRuleY = 740.0f;
constexpr float kRuleLength = 245.5f;
constexpr float kFirstRowY = 728.6f;
constexpr float kRowPitch = 13.4f;
// The right column starts at 42 + 265.5 = 307.5 and its rule ends at 307.5 + 245.5 = 553, which
// leaves the same 42 points to the edge of a 595-point page.
constexpr float kColumnStep = 265.5f;
// Courier advances 0.6 of its size, so 4.8 goes with the 8-point F3 text of the rows; the two must
// change together.
constexpr float kSlotCharWidth = 4.8f;
constexpr float kSlotPadding = 5.0f;
constexpr float kNameGap = 10.0f;
constexpr float kNameWidth = 100.8f;
constexpr float kStarRise = 0.5f;
// The rule length plus the 2 points by which a band sticks out on either side.
constexpr float kBandWidth = 249.5f;
constexpr float kFooterY = 28.0f;
constexpr float kGrey = 0.45f;
constexpr float kRuleGrey = 0.7f;
constexpr float kBandGrey = 0.94f;

std::string text_font(std::string_view base) {
  return fmt::format("<< /Type /Font /Subtype /Type1 /BaseFont /{} /Encoding /WinAnsiEncoding >>",
                     base);
}

// The slot column's width: room for the longest slot text on the page, at least two digits.
float slot_width(const SheetPage& page) {
  std::size_t longest = 2;
  for (const auto& r : page.rows) longest = std::max(longest, r.slot.size());
  // Two digits give 2 × 4.8 + 5 = 14.6. The length is in bytes, so a slot with non-ASCII
  // characters gets more room than it needs.
  return static_cast<float>(longest) * kSlotCharWidth + kSlotPadding;
}

std::string page_content(const SheetPage& page, const std::string& note, std::size_t number,
                         std::size_t count) {
  pdf::Content c;
  pdf_text(c, "F2", 16.0f, kMargin, kHeadingY, pdf_text_bytes(page.heading));
  c.fill_grey(kGrey);
  pdf_text(c, "F1", 9.0f, kMargin, kNoteY, pdf_text_bytes(note));

  const float w = slot_width(page);
  for (std::size_t col = 0; col < kColumns; ++col) {
    const std::size_t first = col * kRowsPerColumn;
    // A page of 50 rows or fewer gets no right-hand headings or rule, and an empty page gets none
    // at all.
    if (first >= page.rows.size()) break;
    const std::size_t last = std::min(page.rows.size(), first + kRowsPerColumn);
    const float x0 = kMargin + kColumnStep * static_cast<float>(col);
    // The brackets fix the order of rounding; regrouping the sum can change the last digits in the
    // file.
    const float name_x = x0 + (w + kNameGap);
    const float layer_b_x = x0 + ((w + kNameGap) + kNameWidth);

    c.fill_grey(kGrey);
    pdf_text(c, "F2", 7.5f, x0, kColumnHeaderY, "Slot");
    pdf_text(c, "F2", 7.5f, name_x, kColumnHeaderY, "Name");
    pdf_text(c, "F2", 7.5f, layer_b_x, kColumnHeaderY, "Layer B");
    c.stroke_grey(kRuleGrey);
    c.line_width(0.5f);
    c.move_to(x0, kRuleY);
    c.line_to(x0 + kRuleLength, kRuleY);
    c.stroke();

    for (std::size_t i = first; i < last; ++i) {
      const std::size_t k = i - first;
      const float y = static_cast<float>(k) * -kRowPitch + kFirstRowY;
      const SheetRow& row = *page.rows[i].row;
      // k restarts in each column, so the first row of each is plain. The band goes down before
      // the row's texts, which it would otherwise cover.
      if (k % 2 == 1) {
        c.fill_grey(kBandGrey);
        c.rect(x0 - 2.0f, y - 4.0f, kBandWidth, kRowPitch);
        c.fill();
      }
      c.fill_grey(kGrey);
      pdf_text(c, "F3", 8.0f, x0, y, pdf_text_bytes(page.rows[i].slot));
      pdf_text(c, "F3", 8.0f, layer_b_x, y, pdf_text_bytes(row.layerB));
      c.fill_grey(0.0f);
      // 0x48 is the black star in ZapfDingbats.
      if (row.favourite) pdf_text(c, "F4", 7.0f, x0 + w, y + kStarRise, "H");
      pdf_text(c, "F3", 8.0f, name_x, y, pdf_text_bytes(row.name));
    }
  }

  c.fill_grey(kGrey);
  pdf_text(c, "F1", 8.0f, kMargin, kFooterY,
           pdf_text_bytes(fmt::format("Velmar Librarian \u00B7 page {} of {}", number, count)));
  return c.bytes();
}

}  // namespace

std::vector<std::string> strip_bank_prefix(const SheetSection& section) {
  std::vector<std::string> out;
  out.reserve(section.rows.size());
  // The colon is part of the match, so bank U1 leaves U10:05 whole. With an empty bank the prefix
  // would be a bare colon, hence the check in the loop.
  const std::string prefix = section.bank + ":";
  for (const auto& row : section.rows) {
    if (!section.bank.empty() && row.slot.starts_with(prefix)) {
      out.push_back(row.slot.substr(prefix.size()));
    } else {
      out.push_back(row.slot);
    }
  }
  return out;
}

std::vector<SheetPage> paginate(const Sheet& sheet) {
  std::vector<SheetPage> pages;
  for (const auto& section : sheet.sections) {
    const std::string heading =
        section.bank.empty() ? sheet.title : sheet.title + " \u00B7 " + section.bank;
    const auto slots = strip_bank_prefix(section);
    for (std::size_t i = 0; i < section.rows.size(); ++i) {
      // i is 0 at the start of each section that has rows, so a page exists before back() is
      // called, and 101 rows make pages of 100 and 1.
      if (i % kRowsPerPage == 0) pages.push_back(SheetPage{heading, {}});
      pages.back().rows.push_back(SheetPageRow{slots[i], &section.rows[i]});
    }
  }
  if (pages.empty()) pages.push_back(SheetPage{sheet.title, {}});
  return pages;
}

std::string pdf_text_bytes(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) {
    const char32_t cp = text::next_char(utf8, pos);  // a bad byte reads as U+FFFD, written '?'
    // In these two ranges the code point is the output byte. U+00A0 is caught here, before the
    // space test, and stays 0xA0; the codes 0x7F to 0x9F fall through to '?'.
    if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(static_cast<unsigned char>(cp));
    } else if (text::is_space_separator(cp)) {
      // Dates carry U+202F before AM/PM; a blank must stay a blank, not become "?".
      out += ' ';
    } else {
      out += '?';
    }
  }
  return out;
}

void pdf_text(pdf::Content& content, std::string_view font, float size, float x, float y,
              std::string_view encoded) {
  content.begin_text();
  content.font(font, size);
  content.move_text(x, y);
  content.show_text(encoded);
  content.end_text();
}

std::vector<std::pair<int, int>> page_refs(std::size_t pages) {
  std::vector<std::pair<int, int>> out;
  out.reserve(pages);
  for (std::size_t n = 1; n <= pages; ++n) {
    const int page = 2 * static_cast<int>(n) + 6;
    out.emplace_back(page, page + 1);
  }
  return out;
}

std::string build_pdf(const Sheet& sheet) {
  const auto pages = paginate(sheet);
  // The numbers are needed before any page is written, since /Kids in object 2 names them all.
  const auto refs = page_refs(pages.size());

  pdf::Document doc;
  doc.object(kCatalog, fmt::format("<< /Type /Catalog /Pages {} >>", pdf::ref(kPages)));
  std::string kids;
  for (const auto& [page, content] : refs) {
    if (!kids.empty()) kids += ' ';
    kids += pdf::ref(page);
  }
  doc.object(kPages, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, pages.size()));
  doc.object(3, text_font("Helvetica"));
  doc.object(4, text_font("Helvetica-Bold"));
  doc.object(5, text_font("Courier"));
  doc.object(6, "<< /Type /Font /Subtype /Type1 /BaseFont /ZapfDingbats >>");
  doc.object(kInfo, fmt::format("<< /Title {} /Creator {} >>", pdf::text_string(sheet.title),
                                pdf::text_string("Velmar Librarian")));

  for (std::size_t i = 0; i < pages.size(); ++i) {
    const auto [page, content] = refs[i];
    doc.object(page, fmt::format("<< /Type /Page /MediaBox [0 0 595 842] /Parent {} /Contents {} "
                                 "/Resources << /Font << /F1 3 0 R /F2 4 0 R /F3 5 0 R "
                                 "/F4 6 0 R >> >> >>",
                                 pdf::ref(kPages), pdf::ref(content)));
    doc.stream(content, page_content(pages[i], sheet.note, i + 1, pages.size()));
  }
  return doc.finish(kCatalog, kInfo);
}

}  // namespace velmar::sheet
