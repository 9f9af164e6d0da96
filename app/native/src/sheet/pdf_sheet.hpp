#pragma once
// The bank sheet as a PDF to print: A4 pages, a section per group of pages, up to 100 rows a
// page in two columns of 50, each row with slot, favourite star, Layer A and Layer B names.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdf_writer.hpp"
#include "sheet.hpp"

namespace velmar::sheet {

struct SheetPageRow {
  std::string slot;  // the row's slot without its section's "<bank>:" prefix
  const SheetRow* row = nullptr;
};

// The unit of pagination.
struct SheetPage {
  std::string heading;
  std::vector<SheetPageRow> rows;  // at most 100
};

// The slot texts of a section's rows: "U2:07" in section "U2" gives "07"; a slot without the
// prefix, or any slot of a section without a bank, stays whole.
std::vector<std::string> strip_bank_prefix(const SheetSection& section);

// Every section's rows in pages of 100 under "<title> · <bank>" (the title alone for an empty
// bank); one empty page under the title when no section has rows.
std::vector<SheetPage> paginate(const Sheet& sheet);

// The single-byte form of a text for page content: U+0020–U+007E and U+00A0–U+00FF become
// their code, every other space separator (U+202F, U+2028, …) a plain space, and every other
// character (or byte that is not UTF-8) "?".
std::string pdf_text_bytes(std::string_view utf8);

// One complete text object at an absolute position: BT, Tf, Td, Tj, ET.
void pdf_text(pdf::Content& content, std::string_view font, float size, float x, float y,
              std::string_view encoded);

// The (page object, content object) numbers of pages 1 … n: (8, 9), (10, 11), …
std::vector<std::pair<int, int>> page_refs(std::size_t pages);

std::string build_pdf(const Sheet& sheet);

}  // namespace velmar::sheet
