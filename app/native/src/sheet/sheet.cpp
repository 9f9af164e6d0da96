/*
 * Carries the export command from JSON arguments to a file on disk. The command reads a Sheet and
 * a path, the path's extension chooses between the PDF and the CSV builder, and the finished bytes
 * are written in one step; the first error ends the run and becomes the answer. The readers at the
 * end define how JSON maps to the sheet records.
 */
#include "sheet.hpp"

#include "csv.hpp"
#include "file_io.hpp"
#include "pdf_sheet.hpp"

namespace velmar::sheet {

bool is_pdf_path(const std::filesystem::path& path) {
  // path::extension follows the file-system rules: ".pdf" and ".." have none, "banks." has ".".
  const std::string ext = path.filename().extension().string();
  // The dot counts, so ".pdf" has size 4; the check also guarantees that ext[1] to ext[3] exist in
  // the loop below.
  if (ext.size() != 4) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = ext[i + 1];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != "pdf"[i]) return false;
  }
  return true;
}

tl::expected<void, std::string> export_sheet(const Sheet& sheet,
                                             const std::filesystem::path& path) {
  // The content is complete before the target is touched.
  const std::string bytes = is_pdf_path(path) ? build_pdf(sheet) : build_csv(sheet);
  if (auto w = write_file_atomic(path, bytes); !w) {
    return tl::make_unexpected(fs_error("Writing", path, w.error()));
  }
  return {};
}

tl::expected<ExportSheetArgs, std::string> read_export_sheet_args(const Json& args) {
  const args::ArgReader reader("export_sheet", args);
  // The sheet is read before the path, so when both are wrong the caller hears about the sheet.
  auto sheet = reader.get<Sheet>("sheet");
  if (!sheet) return tl::make_unexpected(std::move(sheet.error()));
  auto path = reader.get<std::filesystem::path>("path");
  if (!path) return tl::make_unexpected(std::move(path.error()));
  return ExportSheetArgs{std::move(*sheet), std::move(*path)};
}

tl::expected<Json, std::string> export_sheet_command(const Json& args) {
  auto a = read_export_sheet_args(args);
  if (!a) return tl::make_unexpected(std::move(a.error()));
  if (auto r = export_sheet(a->sheet, a->path); !r) {
    return tl::make_unexpected(std::move(r.error()));
  }
  return Json(nullptr);
}

}  // namespace velmar::sheet

namespace velmar::args {

using sheet::Sheet;
using sheet::SheetRow;
using sheet::SheetSection;

Read<SheetRow> Reader<SheetRow>::read(const Json& v) {
  // The order of the fields matters: a record may also come as a JSON array, whose values are
  // matched by position, as in ["edit 3", "Solo", "Pluck", false, []].
  return read_record<SheetRow>(v, "SheetRow", field("slot", &SheetRow::slot),
                               field("name", &SheetRow::name), field("layerB", &SheetRow::layerB),
                               field("favourite", &SheetRow::favourite),
                               field("tags", &SheetRow::tags));
}

Read<SheetSection> Reader<SheetSection>::read(const Json& v) {
  return read_record<SheetSection>(v, "SheetSection", field("bank", &SheetSection::bank),
                                   field("rows", &SheetSection::rows));
}

Read<Sheet> Reader<Sheet>::read(const Json& v) {
  return read_record<Sheet>(v, "Sheet", field("title", &Sheet::title),
                            field("note", &Sheet::note), field("sections", &Sheet::sections));
}

}  // namespace velmar::args
