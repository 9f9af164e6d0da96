/*
 * Turns a sheet into CSV text in memory: build_csv walks sections and rows in order and passes
 * each cell through csv_field, which guards against formulas first and quotes second.
 */
#include "csv.hpp"

namespace velmar::sheet {

namespace {

// Names and tags travel in files that users share; a spreadsheet would evaluate these.
bool starts_like_formula(std::string_view text) {
  if (text.empty()) return false;
  switch (text.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string csv_field(std::string_view text) {
  std::string plain;
  if (starts_like_formula(text)) plain += '\'';
  plain += text;
  // The guard is already in the text here, so it ends up inside the double quotes: =1,2 becomes
  // '=1,2 and then "'=1,2".
  if (plain.find_first_of("\",\r\n") == std::string::npos) return plain;
  std::string out;
  out.reserve(plain.size() + 2);
  out += '"';
  for (char c : plain) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string build_csv(const Sheet& sheet) {
  std::string out = "\xEF\xBB\xBF" "Slot,Name,Layer B,Favourite,Tags\r\n";
  for (const auto& section : sheet.sections) {
    for (const auto& row : section.rows) {
      // Tags are joined before quoting, so a comma in one tag wraps the whole list and the row
      // keeps its five fields.
      std::string tags;
      for (std::size_t i = 0; i < row.tags.size(); ++i) {
        if (i > 0) tags += "; ";
        tags += row.tags[i];
      }
      out += csv_field(row.slot);
      out += ',';
      out += csv_field(row.name);
      out += ',';
      out += csv_field(row.layerB);
      out += ',';
      out += csv_field(row.favourite ? "yes" : "");
      out += ',';
      out += csv_field(tags);
      out += "\r\n";
    }
  }
  return out;
}

}  // namespace velmar::sheet
