/*
 * Tests the export from the JSON arguments to the file on disk. One group checks the readers:
 * which shapes they accept, and the exact error text for those they refuse. The other runs real
 * exports in temporary directories, compares the files with what the builders return, and lists
 * the directories afterwards to show that nothing else was left there. The sheet from sample() is
 * shared by most of the export tests.
 */
#include "sheet.hpp"


#include <sys/stat.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "csv.hpp"
#include "file_size_limit.hpp"
#include "link_layouts.hpp"
#include "pdf_sheet.hpp"
#include "pdf_tools_for_tests.hpp"
#include "temp_dir.hpp"

namespace velmar::sheet {
namespace {

using velmar::testing::read_file;
using velmar::testing::TempDir;
using velmar::testing::write_file;
using velmar::testing::file_names;

// Mixes both accepted shapes: objects with unknown keys ("extra", "x"), which are ignored, and
// arrays for the second row and the second section. The spaces around the title and after "Big
// Pad" are there to show that texts are not trimmed.
const char* kSheetJson = R"({
  "title": " Prophet 12 ", "note": "U1 \u00b7 today", "extra": 1,
  "sections": [
    {"bank": "U1", "rows": [
      {"slot": "U1:01", "name": "Big Pad ", "layerB": "", "favourite": true,
       "tags": ["Pad", "Warm"], "x": null},
      ["edit 3", "Solo", "Pluck", false, []]
    ]},
    ["", []]
  ]
})";

Sheet sample() {
  auto s = args::read_value<Sheet>(Json::parse(kSheetJson));
  // EXPECT is used since ASSERT needs a function that returns void. The message is evaluated only
  // on failure, so error() is never called on a good result.
  EXPECT_TRUE(s) << s.error();
  return s ? *s : Sheet{};
}

TEST(SheetReader, ReadsObjectsAndArraysKeepingTextsExactly) {
  const Sheet s = sample();
  EXPECT_EQ(s.title, " Prophet 12 ");
  EXPECT_EQ(s.note, "U1 \xC2\xB7 today");
  // The size is asserted first, because the indexing below would be undefined on a shorter vector.
  ASSERT_EQ(s.sections.size(), 2u);
  EXPECT_EQ(s.sections[0].bank, "U1");
  ASSERT_EQ(s.sections[0].rows.size(), 2u);
  const SheetRow& a = s.sections[0].rows[0];
  EXPECT_EQ(a.slot, "U1:01");
  EXPECT_EQ(a.name, "Big Pad ");
  EXPECT_EQ(a.layerB, "");
  EXPECT_TRUE(a.favourite);
  EXPECT_EQ(a.tags, (std::vector<std::string>{"Pad", "Warm"}));
  const SheetRow& b = s.sections[0].rows[1];
  EXPECT_EQ(b.slot, "edit 3");
  EXPECT_EQ(b.name, "Solo");
  EXPECT_EQ(b.layerB, "Pluck");
  EXPECT_FALSE(b.favourite);
  EXPECT_TRUE(b.tags.empty());
  EXPECT_EQ(s.sections[1].bank, "");
  EXPECT_TRUE(s.sections[1].rows.empty());

  // Here all the records are arrays, from the sheet down to a section without rows.
  const auto whole = args::read_value<Sheet>(Json::parse(R"(["T", "N", [["F4", []]]])"));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(whole->title, "T");
  EXPECT_EQ(whole->sections.at(0).bank, "F4");
}

// One refused sheet and the end of its error message; the part that names the argument and the
// command is the same for all cases and is added in the loop.
struct BadSheet {
  const char* sheet;  // the `sheet` argument
  const char* reason;
};

TEST(SheetReader, RejectsTheWholeArgumentForAnyWrongOrMissingValue) {
  // The faults sit at different depths, from the sheet itself to a single tag, yet each must be
  // reported for the argument `sheet` as a whole. An extra array element is an error, unlike an
  // extra object key.
  const BadSheet cases[] = {
      {R"("Prophet 12")", "invalid type: string \"Prophet 12\", expected struct Sheet"},
      {R"({"title": "T", "note": "N"})", "missing field `sections`"},
      {R"({"title": null, "note": "N", "sections": []})", "invalid type: null, expected a string"},
      {R"({"title": "T", "note": 5, "sections": []})",
       "invalid type: integer `5`, expected a string"},
      {R"({"title": "T", "note": "N", "sections": {}})", "invalid type: map, expected a sequence"},
      {R"({"title": "T", "note": "N", "sections": [7]})",
       "invalid type: integer `7`, expected struct SheetSection"},
      {R"({"title": "T", "note": "N", "sections": [["U1", [], 3]]})",
       "invalid length 3, expected struct SheetSection with 2 elements"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": "none"}]})",
       "invalid type: string \"none\", expected a sequence"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": [null]}]})",
       "invalid type: null, expected struct SheetRow"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": [
          {"slot": "U1:01", "name": "A", "layerB": "B", "favourite": "true", "tags": []}]}]})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": [
          {"slot": "U1:01", "name": "A", "layerB": "B", "favourite": false}]}]})",
       "missing field `tags`"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": [
          {"slot": "U1:01", "name": "A", "layerB": "B", "favourite": false, "tags": "Pad"}]}]})",
       "invalid type: string \"Pad\", expected a sequence"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": [
          {"slot": "U1:01", "name": "A", "layerB": "B", "favourite": false, "tags": ["x", 1]}]}]})",
       "invalid type: integer `1`, expected a string"},
      {R"({"title": "T", "note": "N", "sections": [{"bank": "U1", "rows": [
          {"slot": 5, "name": "A", "layerB": "B", "favourite": false, "tags": []}]}]})",
       "invalid type: integer `5`, expected a string"},
      {R"({"title": "T", "note": "N", "sections": [{"rows": []}]})", "missing field `bank`"},
  };
  TempDir dir;
  const auto target = dir / "banks.csv";
  // The path is valid and the file already exists, so a case that got past the reader would
  // overwrite "earlier" and be noticed after the loop.
  write_file(target, "earlier");
  for (const auto& c : cases) {
    Json args = {{"sheet", Json::parse(c.sheet)}, {"path", target.string()}};
    const auto r = export_sheet_command(args);
    ASSERT_FALSE(r) << c.sheet;
    EXPECT_EQ(r.error(),
              std::string("invalid args `sheet` for command `export_sheet`: ") + c.reason);
  }
  EXPECT_EQ(read_file(target), "earlier");
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"banks.csv"});
}

TEST(SheetReader, PathMustBeGivenAsAString) {
  const Json sheet = Json::parse(R"({"title": "T", "note": "N", "sections": []})");
  // Only the reader is called, so the path in the last case is never written to. A missing key and
  // a value of the wrong type have different reasons after the same prefix.
  const std::pair<Json, std::string> cases[] = {
      {Json{{"sheet", sheet}},
       "invalid args `path` for command `export_sheet`: command export_sheet missing required key "
       "path"},
      {Json{{"sheet", sheet}, {"path", 5}},
       "invalid args `path` for command `export_sheet`: invalid type: integer `5`, expected path "
       "string"},
      {Json{{"path", "/tmp/x.csv"}},
       "invalid args `sheet` for command `export_sheet`: command export_sheet missing required key "
       "sheet"},
  };
  for (const auto& [args, text] : cases) {
    const auto r = read_export_sheet_args(args);
    ASSERT_FALSE(r) << args.dump();
    EXPECT_EQ(r.error(), text);
  }
}

TEST(ExportSheet, ChoosesPdfOnlyForAThreeLetterPdfExtensionInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"banks.pdf", true},      {"banks.PDF", true},   {"banks.Pdf", true},
      {"a.b.pdf", true},        {"banks.pdf.csv", false}, {"banks.txt", false},
      {"banks", false},         {"banks.", false},     {".pdf", false},
      {"banks.pdff", false},    {"banks.pd", false},   {"banks.csv", false},
  };
  TempDir dir;
  const Sheet sheet = sample();
  for (const auto& [name, pdf] : cases) {
    EXPECT_EQ(is_pdf_path(std::filesystem::path(name)), pdf) << name;
    const auto target = dir / name;
    const auto r = export_sheet(sheet, target);
    ASSERT_TRUE(r) << name << ": " << r.error();
    // The builder runs a second time here, so the comparison relies on it giving the same bytes
    // for the same sheet. The CSV names include ".pdf", which is a file name without an extension.
    EXPECT_EQ(read_file(target), pdf ? build_pdf(sheet) : build_csv(sheet)) << name;
    if (pdf) testing::expect_valid_pdf(target);
  }
  // Only the last component counts.
  EXPECT_FALSE(is_pdf_path("sheets.pdf/banks"));
  // The folder's extension is ignored and the mixed case of the last component is accepted.
  EXPECT_TRUE(is_pdf_path("sheets.csv/banks.pDf"));
  EXPECT_FALSE(is_pdf_path(".."));
  // No temporary file stays behind.
  EXPECT_EQ(file_names(dir.path()).size(), std::size(cases));
}

TEST(ExportSheet, CommandReplacesAnExistingFileWhateverItsSize) {
  TempDir dir;
  const auto target = dir / "banks.csv";
  // Far longer than the new CSV, so any old bytes left behind the new end would show in the
  // comparison.
  write_file(target, std::string(200000, 'x'));
  const Json args = {{"sheet", Json::parse(kSheetJson)}, {"path", target.string()}};
  const auto r = export_sheet_command(args);
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->is_null());
  // The section without rows adds no line, the title and the note do not appear, and a row that is
  // not a favourite leaves its column empty. The space after "Big Pad" is still there.
  EXPECT_EQ(read_file(target),
            "\xEF\xBB\xBF" "Slot,Name,Layer B,Favourite,Tags\r\n"
            "U1:01,Big Pad ,,yes,Pad; Warm\r\n"
            "edit 3,Solo,Pluck,,\r\n");
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"banks.csv"});
}

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits and keeps the nine permission bits, so the result can be
  // compared with an octal mode such as 0600.
  return st.st_mode & 0777;
}

TEST(ExportSheet, AReplacedSheetKeepsItsPermissions) {
  for (const char* name : {"private.pdf", "private.csv"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    const auto target = dir / name;
    write_file(target, "the earlier sheet");
    // Read (0400) and write (0200) for the owner alone make the 0600 expected below.
    std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                             std::filesystem::perms::owner_write);
    ASSERT_TRUE(export_sheet(sample(), target));
    // Shows that the export really took place; a file left untouched would pass the permission
    // check too.
    EXPECT_NE(read_file(target), "the earlier sheet");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{name});
  }
}

TEST(ExportSheet, ThroughALinkTheSheetGoesToTheFileItNames) {
  for (const char* name : {"banks.csv", "banks.pdf"}) {
    SCOPED_TRACE(name);
    TempDir home;
    // Numbers the targets, so each call of the lambda gets a fresh name such as "1-banks.csv". The
    // number goes in front to keep the extension, which decides the format.
    int n = 0;
    const auto bytes = std::string(name).ends_with(".pdf") ? build_pdf(sample()) : build_csv(sample());
    velmar::testing::check_saves_through_links("the earlier sheet", bytes, [&] {
      const auto at = home / (std::to_string(++n) + "-" + name);
      // The inner lambda is returned and runs after `at` has gone out of scope, so it must hold
      // its own copy.
      return velmar::testing::LinkSave{at, [at]() -> std::optional<std::string> {
                                         auto r = export_sheet(sample(), at);
                                         if (r) return std::nullopt;
                                         return r.error();
                                       }};
    });
  }
}

TEST(ExportSheet, UnwritableTargetFailsWithTheSystemTextAndCreatesNothing) {
  TempDir dir;
  write_file(dir / "file.txt", "a file, not a folder");
  // Makes "taken.pdf" a directory with something in it, so the export can neither write to it nor
  // replace it.
  std::filesystem::create_directories(dir / "taken.pdf" / "inside");
  // Three ways for a target to be unusable: the parent folder is missing, the parent is a regular
  // file, and the target itself is a directory.
  const std::pair<std::string, std::string> cases[] = {
      {"missing/banks.pdf", "No such file or directory (os error 2)"},
      {"file.txt/banks.csv", "Not a directory (os error 20)"},
      {"taken.pdf", "Is a directory (os error 21)"},
  };
  for (const auto& [name, why] : cases) {
    const auto target = dir / name;
    const auto r = export_sheet(sample(), target);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Writing " + target.string() + ": " + why);
  }
  // Neither the missing folder nor a temporary file may have been created by the failed exports.
  EXPECT_EQ(file_names(dir.path()), (std::vector<std::string>{"file.txt", "taken.pdf"}));
  EXPECT_EQ(file_names(dir / "taken.pdf"), std::vector<std::string>{"inside"});
}

// A write that fails half-way (here: the file-size limit, as a full disk would) must leave the
// earlier sheet of that name as it was.
TEST(ExportSheet, FailedWriteLeavesTheEarlierFileIntact) {
  TempDir dir;
  const auto target = dir / "banks.pdf";
  write_file(target, "the earlier sheet");

  Sheet big{"Prophet 12", "n", {}};
  for (const char* b : {"U1", "U2", "U3", "U4"}) {
    SheetSection s{b, {}};
    // Four banks of 99 rows make 396 rows, enough to take the PDF past the 16384-byte limit used
    // below.
    s.rows.assign(99, SheetRow{std::string(b) + ":01", "N", "B", false, {}});
    big.sections.push_back(s);
  }
  // Without this the test could lose its point unnoticed: a smaller PDF would fit within the limit
  // and the write would succeed.
  ASSERT_GT(build_pdf(big).size(), 16384u);

  // The lambda keeps `limit` alive for the export alone; it is destroyed before the checks below
  // run.
  const auto r = [&] {
    velmar::testing::FileSizeLimit limit(16384);
    return export_sheet(big, target);
  }();

  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Writing " + target.string() + ": File too large (os error 27)");
  // The old text is far below the limit, so a write straight into the target would have replaced
  // it before failing.
  EXPECT_EQ(read_file(target), "the earlier sheet");
  // The partly written temporary file must be gone as well.
  EXPECT_EQ(file_names(dir.path()), std::vector<std::string>{"banks.pdf"});
}

}  // namespace
}  // namespace velmar::sheet
