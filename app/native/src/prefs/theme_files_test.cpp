/*
 * Exercises both theme parsers, the loading of files into rows, the JSON form of a row, and the
 * naming and writing of saved themes. Parser tests pass text directly, while loading tests write
 * real files into temporary folders, because extension, stem and read errors matter there. Many
 * expectations are exact strings, so rewording a message or changing the layout of a saved file
 * means changing the tests too. Several of them also pin which error comes first when an input has
 * more than one fault.
 */
#include "theme_files.hpp"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "temp_dir.hpp"

namespace velmar::prefs {
namespace {

namespace fs = std::filesystem;
using velmar::testing::TempDir;
using velmar::testing::write_file;

// Returns a marker rather than failing when the variable is absent, so a comparison with a real
// colour shows "(missing)" in its failure message.
std::string var(const ThemeEntry& e, std::string_view css) {
  for (const auto& [k, v] : e.vars) {
    if (k == css) return v;
  }
  return "(missing)";
}

// The first three author lines must be passed over: one has a single '#', one is indented and one
// has a blank value. The fourth matches despite its capitals, the missing space after "##" and the
// space before the colon, and its value loses the trailing space and carriage return.
TEST(TerminalThemeHeader, FirstNonEmptyHeaderOfTheKeyIgnoringAsciiCase) {
  const std::string text =
      "# author: not a header\n"
      " ## author: indented, not a header\n"
      "## author:   \n"
      "##AUTHOR : Jane Doe <jane@example.org> \r\n"
      "## author: second\n"
      "## license: MIT/X11\n"
      "## upstream: https://example.org/a:b\n";
  EXPECT_EQ(terminal_theme_header(text, "author"), "Jane Doe <jane@example.org>");
  EXPECT_EQ(terminal_theme_header(text, "license"), "MIT/X11");
  EXPECT_EQ(terminal_theme_header(text, "upstream"), "https://example.org/a:b");
  EXPECT_EQ(terminal_theme_header(text, "name"), std::nullopt);
}

// The indented name line replaces "First", while "##name:" is only a comment. The commented color4
// and the one without a value both leave accent at its fallback #6aaaf0. The unreadable color2 and
// the absent color3 fall back as well.
TEST(ParseTerminalTheme, ReadsSixColoursAndTheLastNameLine) {
  const std::string text =
      "## name: First\r\n"
      "##name: Not a name line\n"
      "   ## name:   Mine  \n"
      "# color4 #000000\n"
      "background   #112233\r\n"
      "foreground\t#ddeeff extra parts\n"
      "color1 #a00\n"
      "color1 #b00\n"      // a later line replaces an earlier one
      "color2 notacolour\n"  // skipped
      "color4\n"           // one part: skipped
      "cursor #ffffff\n"
      "selection_background #123456\n";
  auto t = parse_terminal_theme(text);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->name, "Mine");
  // The comparison covers the whole map, so it also shows that cursor and selection_background add
  // nothing. The short #b00 expands to bb0000 for danger.
  const GivenColours want{
      {"panel", {0x11, 0x22, 0x33}},   {"text", {0xdd, 0xee, 0xff}},
      {"accent", {0x6a, 0xaa, 0xf0}},  {"ok", {0x8f, 0xcf, 0x6e}},
      {"danger", {0xbb, 0, 0}},        {"selected", {0xe0, 0xaf, 0x68}},
  };
  EXPECT_EQ(t->colours, want);
}

// The empty text lacks both colours and must name the background. In the last case a background
// line is present, but "red" is not a readable colour, so it counts as missing.
TEST(ParseTerminalTheme, BackgroundIsRequiredBeforeForeground) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"foreground #ffffff\n", "the kitty theme has no background colour"},
      {"", "the kitty theme has no background colour"},
      {"background #000000\n", "the kitty theme has no foreground colour"},
      {"background red\nforeground #fff\n", "the kitty theme has no background colour"},
  };
  for (const auto& c : cases) {
    auto t = parse_terminal_theme(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error(), c.error);
  }
}

// Where an input has two keys, it is arranged so that file order would not explain the result.
// "dark" is written after "name" but reported first, and "Name" comes ahead of "name" because
// capital letters have lower byte values.
TEST(ParseTomlTheme, KeysAreCheckedInByteOrderWithExactTexts) {
  struct Case {
    const char* what;
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"dark sorts before name", "name = 5\ndark = \"yes\"\n", "dark should be true or false"},
      {"name", "name = 5\n", "name should be text in quotes"},
      {"palette must be a table", "palette = \"#ffffff\"\n", "palette should be a [palette] section"},
      {"palette key", "[palette]\nRed = \"#ff0000\"\n",
       "the palette has no colour Red (it has red, orange, green, cyan, blue, purple, pink)"},
      {"palette value", "[palette]\nred = \"crimson\"\n", "red should be a colour such as \"#1e2227\""},
      {"palette value not a string", "[palette]\nblue = 3\n",
       "blue should be a colour such as \"#1e2227\""},
      {"accent accepted first", "colour = \"#ffffff\"\naccent = \"#ffffff\"\n", "unknown key colour"},
      {"a slot", "text = \"#12\"\n", "text should be a colour such as \"#1e2227\""},
      {"link too", "link = true\n", "link should be a colour such as \"#1e2227\""},
      {"bytes, not case", "Name = \"x\"\nname = 5\n", "unknown key Name"},
      {"quoted dotted key", "\"palette.green\" = \"#00ff00\"\n", "unknown key palette.green"},
  };
  for (const auto& c : cases) {
    auto t = parse_toml_theme(c.text);
    ASSERT_FALSE(t) << c.what;
    EXPECT_EQ(t.error(), c.error) << c.what;
  }
}

// Shows that spaces around a colour are accepted, that #fff expands to 255 for each channel, and
// that palette colours are stored under a "palette." prefix beside the plain slots.
TEST(ParseTomlTheme, CollectsNameDarkSlotsAndPalette) {
  auto t = parse_toml_theme(
      "name = \"Night\"\ndark = false\ntext = \" #fff \"\nraised = \"#010203\"\n"
      "[palette]\ngreen = \"#0f0\"\nred = \"#f00\"\n");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->name, "Night");
  EXPECT_EQ(t->dark, false);
  const GivenColours want{{"palette.green", {0, 255, 0}},
                          {"palette.red", {255, 0, 0}},
                          {"raised", {1, 2, 3}},
                          {"text", {255, 255, 255}}};
  EXPECT_EQ(t->colours, want);
}

// The expected message is taken from the library at run time, so its wording is not fixed here;
// only the absence of a position and equality with description() are.
TEST(ParseTomlTheme, AnInvalidDocumentGivesTheReadersMessageWithoutPosition) {
  auto t = parse_toml_theme("name = \"unterminated\n");
  ASSERT_FALSE(t);
  EXPECT_FALSE(t.error().empty());
  EXPECT_EQ(t.error().find("line 1"), std::string::npos) << t.error();
  try {
    (void)toml::parse("name = \"unterminated\n");
    // Reached only if the library accepts the text, in which case the comparison in the handler
    // would never run.
    FAIL() << "the reader accepted it";
  } catch (const toml::parse_error& e) {
    EXPECT_EQ(t.error(), e.description());
  }
}

// One file to write and the row expected from it. In error, "{dir}" stands for the temporary
// folder, whose path is known only at run time.
struct FileCase {
  const char* what;
  const char* file;
  std::string content;
  std::string id;
  std::string name;
  std::optional<std::string> error;  // exact, or "*" for any
  bool usable;
};

// The rows differ in which name survives a failure. A parse error leaves the name from the stem,
// even when the file has a valid name, as in p.toml. An error while completing the colours comes
// later, so c.toml keeps "Named".
TEST(LoadThemeFile, GoodAndBadFilesBecomeRows) {
  const std::string good_toml = "text = \"#000\"\naccent = \"#05c\"\npanel = \"#fff\"\n";
  const FileCase cases[] = {
      {"default name from the stem", "Dark_Mode-2.toml", good_toml, "user:Dark_Mode-2", "Dark Mode 2",
       std::nullopt, true},
      {"blank name keeps the default", "a-b.toml", "name = \"   \"\n" + good_toml, "user:a-b", "a b",
       std::nullopt, true},
      {"name trimmed", "x.toml", "name = \" Night \"\n" + good_toml, "user:x", "Night", std::nullopt, true},
      {"error before the name keeps the default", "my_theme.toml", "name = 5\ndark = \"no\"\n",
       "user:my_theme", "my theme", "dark should be true or false", false},
      {"palette error", "p.toml", "name = \"P\"\n[palette]\nRed = \"#f00\"\n", "user:p", "p",
       "the palette has no colour Red (it has red, orange, green, cyan, blue, purple, pink)", false},
      {"completion error keeps the name", "c.toml", "name = \"Named\"\ntext = \"#000\"\n", "user:c",
       "Named", "it needs an accent colour (accent = \"#rrggbb\")", false},
      {"not TOML", "bad.toml", "name = = 1\n", "user:bad", "bad", "*", false},
      {"not UTF-8", "latin.toml", "name = \"Caf\xe9\"\n" + good_toml, "user:latin", "latin",
       "Reading {dir}/latin.toml: the file is not valid UTF-8 text", false},
      {"conf not UTF-8", "latin.conf", "## name: Caf\xe9\nbackground #101010\nforeground #eeeeee\n",
       "user:latin", "latin", "Reading {dir}/latin.conf: the file is not valid UTF-8 text", false},
      {"conf", "mine.conf", "## name: Mine\nbackground #101010\nforeground #eeeeee\n", "user:mine",
       "Mine", std::nullopt, true},
      {"conf without name line", "term_x.conf", "##name: Not\nbackground #101010\nforeground #eeeeee\n",
       "user:term_x", "term x", std::nullopt, true},
      {"conf without background", "nobg.conf", "## name: Named\nfoo #000000\n", "user:nobg", "nobg",
       "the kitty theme has no background colour", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so no file from an earlier case is left over.
    TempDir dir;
    write_file(dir / c.file, c.content);
    auto e = load_theme_file(dir / c.file);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->id, c.id);
    EXPECT_EQ(e->name, c.name);
    EXPECT_EQ(e->file, (dir / c.file).string());
    // Rows from user files never get a credit; the .conf cases show this too, though that format
    // can carry author and license headers.
    EXPECT_FALSE(e->credit);
    if (c.usable) {
      EXPECT_FALSE(e->error) << *e->error;
      EXPECT_EQ(e->vars.size(), 12u);
    } else {
      ASSERT_TRUE(e->error);
      // "*" is used where the message comes from the TOML library, so only the presence of an
      // error is checked.
      if (*c.error != "*") {
        std::string want = *c.error;
        // The 5 is the length of "{dir}".
        if (auto at = want.find("{dir}"); at != std::string::npos) want.replace(at, 5, dir.path().string());
        EXPECT_EQ(*e->error, want);
      }
      // A failed row keeps the defaults of ThemeEntry: dark is true, and there are no variables or
      // notes.
      EXPECT_TRUE(e->dark);
      EXPECT_TRUE(e->vars.empty());
      EXPECT_TRUE(e->notes.empty());
    }
  }
}

// The same three colours go through both formats. By the usual WCAG formula #777777 on white has a
// contrast of about 4.48, which is below 4.5 yet rounds to "4.5:1" in the note. The .toml row
// keeps the grey and gets the note; the .conf row darkens it to #717171 and needs none.
TEST(LoadThemeFile, TomlColoursAreTheAuthorsAndConfColoursAreAdjusted) {
  TempDir dir;
  const std::string colours = "text = \"#777777\"\naccent = \"#0050c0\"\npanel = \"#ffffff\"\n";
  write_file(dir / "grey.toml", colours);
  write_file(dir / "grey.conf", "background #ffffff\nforeground #777777\ncolor4 #0050c0\n");
  auto toml = load_theme_file(dir / "grey.toml");
  auto conf = load_theme_file(dir / "grey.conf");
  ASSERT_TRUE(toml && conf);
  EXPECT_EQ(toml->notes, std::vector<std::string>{
                             "text is hard to read on the panel (contrast 4.5:1, 4.5:1 or more is easier)"});
  EXPECT_EQ(var(*toml, "--text"), "#777777");
  EXPECT_TRUE(conf->notes.empty());
  EXPECT_EQ(var(*conf, "--text"), "#717171");
  EXPECT_FALSE(conf->dark);

  // The panel is still white, so a true result shows that the stated flag wins over what the
  // colours suggest.
  write_file(dir / "stated.toml", "dark = true\n" + colours);
  EXPECT_TRUE(load_theme_file(dir / "stated.toml")->dark);
}

// The same TOML text goes into each file, so only the name can cause the refusal. ".toml" is
// refused because std::filesystem takes a name with just a leading dot as a stem without an
// extension.
TEST(LoadThemeFile, OnlyLowerCaseTomlAndConfAreThemeFiles) {
  TempDir dir;
  for (const char* name : {"Theme.TOML", "theme.json", "notes.txt", ".toml", "x.Conf", "noext"}) {
    write_file(dir / name, "text = \"#000\"\n");
    EXPECT_FALSE(load_theme_file(dir / name)) << name;
  }
}

// A folder with a theme extension is not filtered out; it becomes a row whose error comes from the
// failed read. Number 21 is EISDIR on Linux, so the expected text is tied to the platform.
TEST(LoadThemeFile, AnUnreadableFileGivesTheSystemsError) {
  TempDir dir;
  fs::create_directory(dir / "folder.toml");
  auto e = load_theme_file(dir / "folder.toml");
  ASSERT_TRUE(e && e->error);
  EXPECT_EQ(*e->error, "Reading " + (dir / "folder.toml").string() + ": Is a directory (os error 21)");
}

// The byte 0xff cannot occur in UTF-8 and must come out as U+FFFD, the bytes ef bf bd. Without
// that, dump() would throw under its default settings. The key order relies on Json being the
// ordered variant of the library's type.
TEST(ThemeEntryJson, AllEightKeysInOrderAndNeverInvalidUtf8) {
  ThemeEntry e;
  e.id = "user:bad\xff";
  e.name = "n";
  e.file = "/x/bad\xff.toml";
  e.error = "Reading /x/bad\xff.toml: oops";
  Json j = to_json(e);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "file", "dark", "vars", "notes", "error", "credit"}));
  EXPECT_EQ(j.dump(), "{\"id\":\"user:bad\xef\xbf\xbd\",\"name\":\"n\",\"file\":\"/x/bad\xef\xbf\xbd.toml\","
                      "\"dark\":true,\"vars\":[],\"notes\":[],\"error\":\"Reading /x/bad\xef\xbf\xbd.toml: oops\","
                      "\"credit\":null}");
}

// The byte 0xe9 begins a three-byte UTF-8 sequence, but a dash follows, so it is replaced. The
// file must still be opened through its original path, as the mended text names no file on disk.
// The dash stays in the id and becomes a space in the name.
TEST(LoadThemeFile, ANonUtf8StemIsMendedInTheRow) {
  TempDir dir;
  const fs::path p = dir.path() / std::string("caf\xe9-x.toml");
  write_file(p, "text = \"#000\"\naccent = \"#05c\"\npanel = \"#fff\"\n");
  auto e = load_theme_file(p);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->id, "user:caf\xef\xbf\xbd-x");
  EXPECT_EQ(e->name, "caf\xef\xbf\xbd x");
  EXPECT_NO_THROW((void)to_json(*e).dump());
}

TEST(ThemeSlug, KeepsLettersAndDigitsOfAnyScript) {
  struct Case {
    const char* name;
    const char* stem;
  };
  const Case cases[] = {
      {"Dracula (mine)", "dracula-mine"},
      {"My Theme!", "my-theme"},
      {"***", "theme"},
      {"", "theme"},
      {"Rosé Pine 2", "rosé-pine-2"},
      {"--a__b--", "a-b"},
      {"ÄÖÜ ΣΑΣ ΣΑΣ.", "äöü-σας-σας"},  // a word-final sigma, also before a full stop
      {"Σ", "σ"},                          // alone it is no word end
      {"İx", "i-x"},  // İ lower-cases to i and a combining dot, which is no letter
      {"日本 テーマ", "日本-テーマ"},
  };
  for (const auto& c : cases) EXPECT_EQ(theme_file_stem(c.name), c.stem) << c.name;
  // Called directly, theme_slug gives one dash for each replaced character and keeps the accented
  // letter.
  EXPECT_EQ(theme_slug("a.b é7"), "a-b-é7");
}

// The variables are given out of slot order to show that the output does not follow them.
// "--unknown" has no slot and the rgb() text is not a readable colour, so neither gets a line.
// "#ABC" and the padded black are written in normal form.
TEST(ThemeFileText, ExactLinesInSlotOrder) {
  const std::vector<std::pair<std::string, std::string>> vars = {
      {"--highlight", "#ABC"}, {"--bg", "#282a36"}, {"--accent", "rgb(1, 2, 3)"},
      {"--on-accent", " #000000 "}, {"--unknown", "#ffffff"}, {"--text", "#f8f8f2"}};
  EXPECT_EQ(theme_file_text("Dracula (mine)", true, vars),
            "# A Velmar Librarian theme. Change a colour and save: the app shows it at once.\n"
            "# Leave a colour out and it is mixed from text, accent and panel.\n"
            "name = \"Dracula (mine)\"\n"
            "dark = true\n"
            "\n"
            "background = \"#282a36\"   # behind the panes and bars\n"
            "text       = \"#f8f8f2\"   # names and text\n"
            "on_accent  = \"#000000\"   # text on the accent\n"
            "highlight  = \"#aabbcc\"   # search matches\n");
  // With no variables, the header, name, dark flag and closing blank line remain.
  EXPECT_EQ(theme_file_text("x", false, {}),
            "# A Velmar Librarian theme. Change a colour and save: the app shows it at once.\n"
            "# Leave a colour out and it is mixed from text, accent and panel.\n"
            "name = \"x\"\n"
            "dark = false\n"
            "\n");
}

// Each name has a character that needs escaping or, in the last one, must pass through unchanged.
// Reading back proves that the text is valid TOML and that the name survives byte for byte.
TEST(ThemeFileText, AnyNameReadsBackThroughTheTomlReader) {
  const char* names[] = {"say \"hi\"", "back\\slash", "tab\there", "two\nlines", "cr\rx",
                         "bell\x07", "del\x7f", "nel\xc2\x85", "line\xe2\x80\xa8sep", "Rosé ✓"};
  for (const char* name : names) {
    auto t = parse_toml_theme(theme_file_text(name, true, {{"--text", "#fff"}}));
    ASSERT_TRUE(t) << name << ": " << t.error();
    EXPECT_EQ(t->name, name);
  }
  // Reading back would also succeed with numeric escapes, so these two checks pin the short forms
  // for quotes, tabs, line feeds and carriage returns.
  EXPECT_NE(theme_file_text("say \"hi\"", true, {}).find("name = \"say \\\"hi\\\"\"\n"), std::string::npos);
  EXPECT_NE(theme_file_text("a\tb\nc\rd", true, {}).find("name = \"a\\tb\\nc\\rd\"\n"), std::string::npos);
}

}  // namespace
}  // namespace velmar::prefs
