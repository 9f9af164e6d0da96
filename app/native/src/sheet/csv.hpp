#pragma once
// The bank sheet as a CSV file for a spreadsheet: slot, both names, favourite and tags.

#include <string>
#include <string_view>

#include "sheet.hpp"

namespace velmar::sheet {

// One field as written: a field that a spreadsheet would run as a formula (leading "=", "+",
// "-", "@", tab or carriage return) gets a leading single quote; a field holding a double
// quote, comma, CR or LF is wrapped in double quotes with its double quotes doubled.
std::string csv_field(std::string_view text);

// UTF-8 with a byte-order mark, the header line, then one line per row of every section, each
// line ended by CR LF. Texts are copied unchanged apart from the field quoting.
std::string build_csv(const Sheet& sheet);

}  // namespace velmar::sheet
