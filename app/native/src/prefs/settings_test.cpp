/*
 * Checks the settings record on its own, without the commands: reading it from JSON text, writing
 * it in compact and indented form, loading it from the config folder, and reading its parts from
 * command arguments. Parsing is all or nothing: a good text gives a record with defaults for the
 * missing keys, and a bad one is refused whole. load_settings builds on that, answering with
 * defaults and moving the damaged file aside under a time-stamped name. Parsing checks types and
 * integer widths but leaves the narrower ranges alone, so a value may load that a command would
 * clamp.
 */
#include "settings.hpp"

#include <ctime>
#include <regex>

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "file_io.hpp"
#include "temp_dir.hpp"

namespace velmar::prefs {
namespace {

using velmar::testing::FakeAppHandle;
using velmar::testing::file_names;
using velmar::testing::read_file;
using velmar::testing::write_file;

// Gives the defaults with a few fields changed, as one expression that fits inside a table. The
// parameter is a plain function pointer, so the lambdas passed must not capture.
Settings with(void (*edit)(Settings&)) {
  Settings s;
  edit(s);
  return s;
}

struct GoodCase {
  const char* name;
  std::string text;
  Settings expected;
};

TEST(ParseSettings, ReadsGoodFiles) {
  // Two rules to keep apart: unknown keys are skipped with all they contain, even repeated keys
  // inside them, and known keys are taken at face value as long as the type fits.
  const GoodCase cases[] = {
      {"empty object", "{}", Settings{}},
      {"whitespace around", " \t\r\n{}\n\n", Settings{}},
      {"zoom only", R"({"zoom": 1.5})", with([](Settings& s) { s.zoom = 1.5; })},
      {"integer zoom", R"({"zoom": 2})", with([](Settings& s) { s.zoom = 2.0; })},
      {"unknown key holding an object with an array is skipped",
       R"({"zoom": 1.5, "window": {"pos": [1, 2, {"a": null}], "x": "y"}})",
       with([](Settings& s) { s.zoom = 1.5; })},
      {"duplicates inside a skipped value do not count",
       R"({"other": {"a": 1, "a": 2}, "split": 0.3})", with([](Settings& s) { s.split = 0.3; })},
      {"audition note in u8 range is taken as it is, not clamped",
       R"({"audition": {"note": 200}})", with([](Settings& s) { s.audition.note = 200; })},
      {"audition keeps defaults of missing keys and skips unknown ones",
       R"({"audition": {"channel": 3, "velocity": 9}})",
       with([](Settings& s) { s.audition.channel = 3; })},
      {"font hack", R"({"font": "hack"})", with([](Settings& s) { s.font = Font::Hack; })},
      {"every key",
       R"({"zoom":0.9,"font":"jetbrains-mono","theme":"kitty:nord","theme_favourites":["a","b"],)"
       R"("audition":{"play_note":false,"note":64,"length_ms":65535,"channel":16,"on_move":true},)"
       R"("disclaimer_accepted":4294967295,"split":0.25,"recent_files":["/x/a.syx"],"rearrange":"move"})",
       with([](Settings& s) {
         s.zoom = 0.9;
         s.font = Font::JetbrainsMono;
         s.theme = "kitty:nord";
         s.theme_favourites = {"a", "b"};
         // In field order: play_note, note, length_ms, channel, on_move. The length is the largest
         // 16-bit value, far above the 10000 a command would store.
         s.audition = {false, 64, 65535, 16, true};
         // The largest 32-bit value must load; one more is among the refused texts below.
         s.disclaimer_accepted = 4294967295u;
         s.split = 0.25;
         s.recent_files = {"/x/a.syx"};
         s.rearrange = Rearrange::Move;
       })},
      {"twelve recent files are all kept",
       R"({"recent_files":["1","2","3","4","5","6","7","8","9","10","11","12"]})",
       with([](Settings& s) {
         // More than the eight that an addition keeps, so loading must not shorten the list.
         s.recent_files = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
       })},
      {"out-of-ladder zoom and split are not corrected", R"({"zoom": 3.0, "split": 0.01})",
       with([](Settings& s) {
         // 3.0 lies above the last zoom step and 0.01 below the smallest split a command stores;
         // both load unchanged.
         s.zoom = 3.0;
         s.split = 0.01;
       })},
  };
  for (const auto& c : cases) {
    auto r = parse_settings(c.text);
    // The message after << is evaluated only on failure, so error() is not called on a good
    // result.
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.name;
  }
}

TEST(ParseSettings, RefusesBadFiles) {
  // One bad value refuses the whole text. The integer cases sit at or beyond the width of the
  // field, such as 65536 for 16 bits, and a fraction part is refused even when the value is whole,
  // as in 60.0. A null is not the same as a missing key. Repeated keys are refused in the record
  // and in `audition`, unlike inside a skipped value.
  const std::pair<const char*, std::string> cases[] = {
      {"empty", ""},
      {"only whitespace", "  \n\t "},
      {"null", "null"},
      {"a number", "1.5"},
      {"a text", R"("zoom")"},
      {"an array", "[]"},
      {"not JSON", "{zoom: 1}"},
      {"truncated", R"({"zoom": 1.5)"},
      {"byte-order mark", "\xEF\xBB\xBF{}"},
      {"trailing character", "{} x"},
      {"second object", "{}{}"},
      {"duplicate top-level key", R"({"zoom": 1.5, "zoom": 1.25})"},
      {"duplicate audition key", R"({"audition": {"note": 1, "note": 2}})"},
      {"zoom as text", R"({"zoom": "1.5"})"},
      {"null zoom", R"({"zoom": null})"},
      {"note out of u8", R"({"audition": {"note": 300}})"},
      {"negative channel", R"({"audition": {"channel": -1}})"},
      {"float note", R"({"audition": {"note": 60.0}})"},
      {"length_ms beyond u16", R"({"audition": {"length_ms": 65536}})"},
      {"play_note as number", R"({"audition": {"play_note": 1}})"},
      {"audition not an object", R"({"audition": [true, 60, 1000, 0, false]})"},
      {"float disclaimer", R"({"disclaimer_accepted": 4.0})"},
      {"negative disclaimer", R"({"disclaimer_accepted": -4})"},
      {"disclaimer beyond u32", R"({"disclaimer_accepted": 4294967296})"},
      {"font case matters", R"({"font": "Fira"})"},
      {"unknown rearrange", R"({"rearrange": "shift"})"},
      {"null in recent files", R"({"recent_files": ["/a.syx", null]})"},
      {"number in favourites", R"({"theme_favourites": [1]})"},
      {"theme as number", R"({"theme": 5})"},
      {"invalid UTF-8 in a text", "{\"theme\": \"\xFF\"}"},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(parse_settings(text).has_value()) << name;
  }
}

TEST(SerializeSettings, PrettyFormOfTheDefaultsIsExact) {
  // Pins the exact bytes: key order, two-space indent, whole doubles written with ".0", an empty
  // list kept on one line and no newline at the end.
  const std::string expected =
      "{\n"
      "  \"zoom\": 1.0,\n"
      "  \"font\": \"fira\",\n"
      "  \"theme\": \"system\",\n"
      "  \"theme_favourites\": [],\n"
      "  \"audition\": {\n"
      "    \"play_note\": true,\n"
      "    \"note\": 60,\n"
      "    \"length_ms\": 1000,\n"
      "    \"channel\": 0,\n"
      "    \"on_move\": false\n"
      "  },\n"
      "  \"disclaimer_accepted\": 0,\n"
      "  \"split\": 0.5,\n"
      "  \"recent_files\": [],\n"
      "  \"rearrange\": \"swap\"\n"
      "}";
  EXPECT_EQ(serialize_settings_pretty(Settings{}), expected);
}

TEST(SerializeSettings, CompactFormListsAndEscapes) {
  Settings s;
  s.zoom = 1.25;
  s.font = Font::JetbrainsMono;
  s.theme = "user:my \"best\"";
  s.theme_favourites = {"dracula"};
  s.recent_files = {"C:\\Users\\Zoë\\a.syx", "tab\there\x01"};
  s.rearrange = Rearrange::Move;
  EXPECT_EQ(serialize_settings(s),
            R"({"zoom":1.25,"font":"jetbrains-mono","theme":"user:my \"best\"",)"
            R"("theme_favourites":["dracula"],)"
            R"("audition":{"play_note":true,"note":60,"length_ms":1000,"channel":0,"on_move":false},)"
            R"("disclaimer_accepted":0,"split":0.5,)"
            "\"recent_files\":[\"C:\\\\Users\\\\Zo\xC3\xAB\\\\a.syx\",\"tab\\there\\u0001\"],"
            R"("rearrange":"move"})");
}

TEST(SerializeSettings, PrettyNonEmptyListHasOneElementPerLine) {
  Settings s;
  s.recent_files = {"/a.syx", "/b.syx"};
  const std::string text = serialize_settings_pretty(s);
  // The surrounding text is part of the search, so the indent of the elements and the comma after
  // the closing bracket are checked too.
  EXPECT_NE(text.find("  \"recent_files\": [\n    \"/a.syx\",\n    \"/b.syx\"\n  ],\n"),
            std::string::npos)
      << text;
}

TEST(SerializeSettings, WrittenFormReadsBackToTheSameRecord) {
  Settings s;
  s.zoom = 0.1 + 0.2;  // needs all 17 digits to read back exactly
  s.split = 0.7;
  s.theme_favourites = {"a", "\xE2\x82\xAC"};
  s.audition = {false, 127, 100, 16, true};
  s.disclaimer_accepted = 7;
  // Both forms must read back: the indented one is what the file holds, the compact one what the
  // event carries.
  for (const auto& text : {serialize_settings(s), serialize_settings_pretty(s)}) {
    auto r = parse_settings(text);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(*r, s);
  }
}

TEST(LoadSettings, MissingFileOrFolderGivesDefaultsAndWritesNothing) {
  FakeAppHandle app;
  EXPECT_EQ(load_settings(app), Settings{});
  // Loading must not create the config folder either; that is left to the first write.
  EXPECT_FALSE(std::filesystem::exists(app.root() / "config"/ "app.velmarlibrarian"));

  app.fail_config_dir = true;
  // With no config folder there is no path at all, and loading treats that like a missing file
  // instead of failing.
  EXPECT_FALSE(settings_path(app).has_value());
  EXPECT_EQ(load_settings(app), Settings{});
}

TEST(LoadSettings, ReadsTheFile) {
  FakeAppHandle app;
  auto path = *settings_path(app);
  EXPECT_EQ(path, *app.app_config_dir() / "settings.json");
  // The test makes the folder itself, since neither settings_path nor load_settings does.
  std::filesystem::create_directories(path.parent_path());
  write_file(path, R"({"zoom": 1.75, "recent_files": ["/a.syx"]})");
  Settings s = load_settings(app);
  EXPECT_EQ(s.zoom, 1.75);
  EXPECT_EQ(s.recent_files, std::vector<std::string>{"/a.syx"});
  EXPECT_TRUE(std::filesystem::exists(path));  // a good file stays where it is
}

TEST(LoadSettings, DamagedFileIsMovedAsideWithItsBytes) {
  FakeAppHandle app;
  auto path = *settings_path(app);
  std::filesystem::create_directories(path.parent_path());
  // Cut off before the closing brace, as a broken write might leave it. Although both values could
  // be read, the result must be the plain defaults.
  const std::string damaged = R"({"zoom": 1.5, "recent_files": ["/keep/me.syx"] )";
  write_file(path, damaged);

  EXPECT_EQ(load_settings(app), Settings{});
  // The old name must be free afterwards, so that a later save cannot overwrite the user's bytes.
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto aside = file_names(path.parent_path());
  ASSERT_EQ(aside.size(), 1u);
  // The name ends in eight digits for the date and six for the time, with nothing after them when
  // no earlier copy has the same name.
  EXPECT_TRUE(std::regex_match(aside[0], std::regex(R"(settings\.json\.bad-\d{8}-\d{6})")))
      << aside[0];
  EXPECT_EQ(read_file(path.parent_path() / aside[0]), damaged);
}

TEST(LoadSettings, FolderInPlaceOfTheFileIsLeftAlone) {
  FakeAppHandle app;
  auto path = *settings_path(app);
  std::filesystem::create_directories(path);
  EXPECT_EQ(load_settings(app), Settings{});
  // Only a damaged file is moved aside; a folder of that name also gives defaults but stays in
  // place.
  EXPECT_TRUE(std::filesystem::is_directory(path));
}

TEST(MoveAsideDamaged, NeverReplacesAnEarlierCopy) {
  velmar::testing::TempDir dir;
  // Another file name on purpose: moving aside is not tied to settings.json.
  auto file = dir / "tags.json";
  std::vector<std::filesystem::path> moved;
  for (const char* bytes : {"first", "second", "third"}) {
    write_file(file, bytes);
    auto r = move_aside_damaged(file);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // The returned path is the way to find each copy, as the name depends on the clock and on
    // copies already there.
    moved.push_back(*r);
  }
  // All three may fall in one second: each got its own name and kept its bytes.
  EXPECT_EQ(read_file(moved[0]), "first");
  EXPECT_EQ(read_file(moved[1]), "second");
  EXPECT_EQ(read_file(moved[2]), "third");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(DamagedFileName, StampsLocalDateAndTime) {
  std::tm t{};
  // std::tm counts years from 1900 and months from zero, so this is 5 January 2026; the one-digit
  // parts show the padding with zeros.
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 8;
  t.tm_sec = 9;
  // Lets mktime decide whether daylight saving applies. It reads the fields as local time and the
  // stamp turns them back into local time, so the expected name is the same in every time zone.
  t.tm_isdst = -1;
  EXPECT_EQ(damaged_file_name("/x/settings.json", local_time_stamp(std::mktime(&t))),
            "settings.json.bad-20260105-070809");
}

TEST(SettingsArgs, ReadAuditionRearrangeAndFont) {
  Json args = Json::parse(R"({"audition": {"note": 64, "extra": [1]}, "rearrange": "move",
                              "font": "system"})");
  // The local variable `args` does not get in the way of the namespace: a name before :: is looked
  // up among namespaces and types only.
  args::ArgReader a("cmd", args);
  auto audition = audition_arg(a);
  ASSERT_TRUE(audition.has_value()) << audition.error();
  // Missing keys take their defaults, not what happens to be stored.
  EXPECT_EQ(*audition, (Audition{true, 64, 1000, 0, false}));
  EXPECT_EQ(rearrange_arg(a).value(), Rearrange::Move);
  EXPECT_EQ(font_arg(a).value(), std::optional<Font>(Font::System));

  Json none = Json::parse(R"({"font": null})");
  args::ArgReader b("set_appearance", none);
  // A null font and an absent one both succeed with an empty optional, which set_appearance takes
  // as no change; an error is kept for values that are present but wrong.
  EXPECT_EQ(font_arg(b).value(), std::optional<Font>());
  Json empty = Json::object();
  args::ArgReader c("set_appearance", empty);
  EXPECT_EQ(font_arg(c).value(), std::optional<Font>());
}

TEST(SettingsArgs, BadValuesFailWithTheArgumentError) {
  struct Case {
    const char* args;
    int which;  // 0 audition, 1 rearrange, 2 font
    const char* key;
  };
  // There is no case of a missing or null font, since that is valid; for `audition` a missing key
  // and a null are both errors.
  const Case cases[] = {
      {R"({})", 0, "audition"},
      {R"({"audition": null})", 0, "audition"},
      {R"({"audition": {"note": 256}})", 0, "audition"},
      {R"({"audition": {"length_ms": 10.5}})", 0, "audition"},
      {R"({"audition": {"on_move": "yes"}})", 0, "audition"},
      {R"({"audition": "loud"})", 0, "audition"},
      {R"({})", 1, "rearrange"},
      {R"({"rearrange": "Swap"})", 1, "rearrange"},
      {R"({"rearrange": 1})", 1, "rearrange"},
      {R"({"font": "Hack"})", 2, "font"},
      {R"({"font": 3})", 2, "font"},
  };
  for (const auto& c : cases) {
    Json args = Json::parse(c.args);
    args::ArgReader a("the_command", args);
    // Generic because the three readers return different result types. A reading that wrongly
    // succeeds gives "(read)", which fails the check below with a clear message instead of calling
    // error() on a value.
    auto error_of = [](const auto& r) { return r ? std::string("(read)") : r.error(); };
    std::string err = c.which == 0   ? error_of(audition_arg(a))
                      : c.which == 1 ? error_of(rearrange_arg(a))
                                     : error_of(font_arg(a));
    // rfind limited to position 0 tests for a prefix. The command name in it comes from the
    // ArgReader, and the reason after the colon is left open.
    EXPECT_EQ(err.rfind(fmt::format("invalid args `{}` for command `the_command`: ", c.key), 0), 0u)
        << c.args << " -> " << err;
  }
}

}  // namespace
}  // namespace velmar::prefs
