#pragma once
// The bank sheet: the records the UI composes, their strict readers and the export command.

#include <filesystem>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "args.hpp"

namespace velmar::sheet {

struct SheetRow {
  std::string slot;  // "U1:05", or any short label such as "edit 3"; never parsed
  std::string name;
  std::string layerB;
  bool favourite = false;
  std::vector<std::string> tags;
};

struct SheetSection {
  std::string bank;  // "U1" … "F4", or empty for a section that is not one bank
  std::vector<SheetRow> rows;
};

struct Sheet {
  std::string title;
  std::string note;
  std::vector<SheetSection> sections;
};

// True when the last path component's extension is "pdf" in any letter case; every other path
// (no extension, an empty one, a name that is only ".pdf") gets a CSV file.
bool is_pdf_path(const std::filesystem::path& path);

// Builds the PDF or CSV content in memory and writes it through a temporary file beside the
// target, so a failed export leaves an earlier file of that name untouched. A replaced sheet's
// permissions carry over; a link at the target is replaced by the sheet, and the file it
// pointed to keeps its contents.
// Fails with "Writing <path>: <os error text>".
tl::expected<void, std::string> export_sheet(const Sheet& sheet, const std::filesystem::path& path);

struct ExportSheetArgs {
  Sheet sheet;
  std::filesystem::path path;
};

// Reads the `sheet` and `path` arguments of `export_sheet`, each failure already in the
// "invalid args `<key>` for command `export_sheet`: <reason>" form.
tl::expected<ExportSheetArgs, std::string> read_export_sheet_args(const Json& args);

// The whole command: reads the arguments, exports, answers null or the one error text.
tl::expected<Json, std::string> export_sheet_command(const Json& args);

}  // namespace velmar::sheet

namespace velmar::args {

template <>
struct Reader<sheet::SheetRow> {
  static Read<sheet::SheetRow> read(const Json& v);
};
template <>
struct Reader<sheet::SheetSection> {
  static Read<sheet::SheetSection> read(const Json& v);
};
template <>
struct Reader<sheet::Sheet> {
  static Read<sheet::Sheet> read(const Json& v);
};

}  // namespace velmar::args
