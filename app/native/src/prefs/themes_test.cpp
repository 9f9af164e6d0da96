/*
 * Tests the theme list, saving, the folder opener and the folder watcher against a fake
 * application with real files on disk. Fixture supplies the application with a managed ThemeState,
 * and its put method drops files into the themes folder. The list tests write files, scan, and
 * compare the entries or the labels looked up in the cache. Tests that start the watcher depend on
 * timing: they wait for events to arrive and go quiet before counting them, while others call the
 * handler directly and can expect exact counts.
 */
#include "themes.hpp"

#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "fifo.hpp"
#include "file_io.hpp"
#include "settings_commands.hpp"
#include "themes_embedded.hpp"
#include "themes_folder.hpp"

namespace velmar::prefs {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmar::testing::FakeAppHandle;
using velmar::testing::read_file;
using velmar::testing::write_file;

// A small theme that loads without error. It has no name key, so a file holding just this text is
// listed under its file stem, as zeta.toml is under "zeta".
const std::string GOOD = "text = \"#000000\"\naccent = \"#0050c0\"\npanel = \"#ffffff\"\n";

// The state is held here as well as by the application, so a test can look at the cache and the
// watcher directly, and the state can outlive the application. dir() dereferences the config
// folder unchecked and so needs an application that has one.
struct Fixture {
  std::shared_ptr<FakeAppHandle> app = std::make_shared<FakeAppHandle>();
  std::shared_ptr<ThemeState> state = std::make_shared<ThemeState>();
  Fixture() { app->states().manage(state); }
  fs::path dir() const { return *app->app_config_dir() / "themes"; }
  // Creates the folder on demand, so a test that never calls this starts without a themes folder.
  void put(const std::string& name, const std::string& text) {
    fs::create_directories(dir());
    write_file(dir() / name, text);
  }
};

// Searches the name and value pairs in order. A missing variable gives a text that can't equal a
// colour, so the comparison fails with a readable message.
std::string var(const ThemeEntry& e, std::string_view css) {
  for (const auto& [k, v] : e.vars) {
    if (k == css) return v;
  }
  return "(missing)";
}

struct BuiltinRow {
  const char* id;
  const char* name;
  const char* background;
  const char* credit;
};

// The rows stand in the order of the built-in list, because the test pairs them by index. Each id
// lacks the "kitty:" prefix that the entries carry. The background serves twice: as the expected
// --surface and as the colour that decides between dark and light.
const BuiltinRow BUILTINS[] = {
    {"adwaita_light", "Adwaita Light", "#fcfcfc", "By Emil Löfquist (https://github.com/ewal) \u00b7 MIT licence"},
    {"Alabaster", "Alabaster", "#f7f7f7", "By Nikita Prokopov \u00b7 MIT licence"},
    {"Carbonfox", "Carbonfox", "#161616", "By EdenEast \u00b7 MIT licence"},
    {"Catppuccin-Frappe", "Catppuccin Frappé", "#303446", "By Pocco81 (https://github.com/Pocco81) \u00b7 MIT licence"},
    {"Catppuccin-Macchiato", "Catppuccin Macchiato", "#24273a", "By Pocco81 (https://github.com/Pocco81) \u00b7 MIT licence"},
    {"Cobalt2", "Cobalt2", "#193549", "By Lalit Kumar(@laltimee) \u00b7 MIT licence"},
    {"Dawnfox", "Dawnfox", "#faf4ed", "By EdenEast \u00b7 MIT licence"},
    {"Dayfox", "Dayfox", "#f6f2ee", "By EdenEast \u00b7 MIT licence"},
    {"Doom_One", "Doom One", "#282c34", "By Henrik Lissner <https://github.com/hlissner> \u00b7 MIT licence"},
    {"everforest_light_medium", "Everforest Light", "#fdf6e3", "By Sainnhe Park \u00b7 MIT licence"},
    {"flexoki_dark", "Flexoki Dark", "#100f0f", "By Kepano \u00b7 MIT licence"},
    {"flexoki_light", "Flexoki Light", "#fffcf0", "By Kepano \u00b7 MIT licence"},
    {"GitHub_Dark", "GitHub Dark", "#0d1117", "By GitHub \u00b7 MIT licence"},
    {"GitHub_Dark_Dimmed", "GitHub Dark Dimmed", "#22272e", "By GitHub \u00b7 MIT licence"},
    {"GitHub_Light", "GitHub Light", "#ffffff", "By GitHub \u00b7 MIT licence"},
    {"gruvbox-dark-hard", "Gruvbox Dark Hard", "#1d2021", "By Pavel Pertsev \u00b7 MIT/X11 licence"},
    {"gruvbox-light", "Gruvbox Light", "#fbf1c7", "By Pavel Pertsev \u00b7 MIT/X11 licence"},
    {"GruvboxMaterialDarkMedium", "Gruvbox Material Dark", "#282828", "By Sainnhe Park \u00b7 MIT licence"},
    {"GruvboxMaterialLightMedium", "Gruvbox Material Light", "#fbf1c7", "By Sainnhe Park \u00b7 MIT licence"},
    {"kanagawa_dragon", "Kanagawa Dragon", "#181616", "By Tommaso Laurenzi \u00b7 MIT licence"},
    {"kanagawa_light", "Kanagawa Lotus", "#f2ecbc", "By Tommaso Laurenzi \u00b7 MIT licence"},
    {"night_owl", "Night Owl", "#011627", "By Luke Glazebrook <lukeglazebrook@hey.com> \u00b7 MIT licence"},
    {"Nightfox", "Nightfox", "#192330", "By EdenEast \u00b7 MIT licence"},
    {"OneHalfLight", "One Half Light", "#fafafa", "By Son A. Pham \u00b7 MIT licence"},
    {"PaperColor_light", "PaperColor Light", "#eeeeee", "By Nikyle Nguyen \u00b7 MIT licence"},
    {"Solarized_Light", "Solarized Light", "#fdf6e3", "By Ethan Schoonover \u00b7 MIT licence"},
    {"tokyo_night_day", "Tokyo Night Day", "#e1e2e7", "By Folke Lemaitre \u00b7 MIT licence"},
    {"tokyo_night_moon", "Tokyo Night Moon", "#222436", "By Folke Lemaitre \u00b7 MIT licence"},
    {"tokyo_night_storm", "Tokyo Night Storm", "#24283b", "By Folke Lemaitre \u00b7 MIT licence"},
    {"VSCode_Dark", "VS Code Dark", "#1e1e1e", "By ported from Microsoft VSCode by huabeiyou \u00b7 MIT licence"},
};

TEST(BuiltinTerminalThemes, AllThirtyCompleteWithTheirCredits) {
  const auto& themes = builtin_terminal_themes();
  // Stops the test on a wrong size, since the loop below indexes thirty entries without a further
  // check.
  ASSERT_EQ(themes.size(), 30u);
  EXPECT_EQ(embedded_schemes().size(), 30u);  // no stray or missing scheme file
  for (std::size_t i = 0; i < 30; ++i) {
    const auto& e = themes[i];
    const auto& want = BUILTINS[i];
    SCOPED_TRACE(want.id);
    EXPECT_EQ(e.id, std::string("kitty:") + want.id);
    EXPECT_EQ(e.name, want.name);
    EXPECT_EQ(e.file, "");
    EXPECT_FALSE(e.error) << *e.error;
    EXPECT_EQ(e.credit, want.credit);
    EXPECT_TRUE(e.notes.empty());
    ASSERT_EQ(e.vars.size(), 12u);
    EXPECT_EQ(var(e, "--surface"), want.background);  // the scheme's background is the panel
    // Only the background decides: #1e1e1e of VSCode_Dark falls below 0.18 and is dark, #fcfcfc of
    // adwaita_light lies above it and is light.
    EXPECT_EQ(e.dark, relative_luminance(*parse_colour(want.background)) < 0.18);
  }
  EXPECT_EQ(&builtin_terminal_themes(), &themes);  // built once
}

TEST(BuiltinTerminalThemes, PalettesMatchAWorkedComputation) {
  // Worked out by hand from the schemes' six colours (background, foreground, color1-color4).
  struct Case {
    const char* id;
    bool dark;
    // The twelve values in the order the entry holds them, without their names. The second is
    // --surface, the unchanged background.
    std::vector<std::string> vars;
  };
  // The first value can be checked against the second: in the dark rows it is 0.8 times the
  // background, so Cobalt2's (25, 53, 73) gives (20, 42, 58), or #142a3a. In the light row the
  // factor is 0.95, and 252 gives 239, or #ef.
  const Case cases[] = {
      {"kitty:adwaita_light", false,
       {"#efefef", "#fcfcfc", "#edeced", "#f2f2f2", "#dad9db", "#504e55", "#706f73", "#5890d3",
        "#000000", "#307d4b", "#d52e35", "#fdcea4"}},
      {"kitty:VSCode_Dark", true,
       {"#181818", "#1e1e1e", "#2e2e2e", "#282828", "#414141", "#cccccc", "#989898", "#3b8eea",
        "#1e1e1e", "#23d18b", "#f14c4c", "#565628"}},
      {"kitty:Cobalt2", true,
       {"#142a3a", "#193549", "#2e4759", "#274154", "#475d6d", "#ffffff", "#bac2c8", "#00aaff",
        "#193549", "#3ad900", "#ff7373", "#6a682f"}},
  };
  for (const auto& c : cases) {
    const ThemeEntry* found = nullptr;
    for (const auto& e : builtin_terminal_themes()) {
      if (e.id == c.id) found = &e;
    }
    // Must stop here when the id is unknown, because found is dereferenced below.
    ASSERT_TRUE(found) << c.id;
    std::vector<std::string> got;
    for (const auto& v : found->vars) got.push_back(v.second);
    EXPECT_EQ(got, c.vars) << c.id;
    EXPECT_EQ(found->dark, c.dark) << c.id;
  }
}

TEST(BuiltinTerminalThemes, TheDisplayNameWinsOverTheNameHeader) {
  const auto& row = terminal_theme_table().front();
  // The scheme's own header spells the name with a small l, so the two checks can tell which
  // source the entry used.
  EXPECT_EQ(terminal_theme_header(row.text, "name"), "Adwaita light");
  EXPECT_EQ(terminal_theme_entry(row).name, "Adwaita Light");
  // A scheme that can't be read is listed with its error.
  auto broken = terminal_theme_entry({"x", "X", "## author: A\nforeground #fff\n"});
  EXPECT_EQ(broken.error, "the kitty theme has no background colour");
  // The credit survives although the palette could not be built, and it ends after the author
  // because the text states no licence.
  EXPECT_EQ(broken.credit, "By A");
  // With no background to judge by, the entry counts as dark.
  EXPECT_TRUE(broken.dark);
  EXPECT_TRUE(broken.vars.empty());
}

TEST(FileThemes, BuiltinsFirstThenUserThemesByName) {
  Fixture f;
  auto none = file_themes(*f.app);  // no folder at all
  ASSERT_EQ(none.size(), 30u);
  EXPECT_EQ(none.front().id, "kitty:adwaita_light");
  EXPECT_EQ(none.back().id, "kitty:VSCode_Dark");

  f.put("zeta.toml", GOOD);
  f.put("b.conf", "## name: Ésprit\nbackground #000000\nforeground #ffffff\n");
  // The name inside the file differs from the stem, which shows below that sorting goes by name
  // and not by file.
  f.put("a.toml", "name = \"eagle\"\n" + GOOD);
  f.put("broken.toml", "name = 5\n");
  f.put("skip.txt", GOOD);
  fs::create_directories(f.dir() / "sub");
  write_file(f.dir() / "sub" / "inner.toml", GOOD);
  auto all = file_themes(*f.app);
  // Thirty built-in entries plus four user files. skip.txt has the wrong extension, and inner.toml
  // lies in a subfolder, which the scan does not enter.
  ASSERT_EQ(all.size(), 34u);
  std::vector<std::string> names;
  for (std::size_t i = 30; i < all.size(); ++i) names.push_back(all[i].name);
  // "broken" is the file stem, used because the name in that file is a number. "Ésprit" comes
  // after "zeta" because the accented letter is not treated as a plain e.
  EXPECT_EQ(names, (std::vector<std::string>{"broken", "eagle", "zeta", "Ésprit"}));
  // A file with a mistake stays in the list with its error, so the user can see what to correct.
  EXPECT_EQ(all[30].error, "name should be text in quotes");
  EXPECT_EQ(all[31].file, (f.dir() / "a.toml").string());
  EXPECT_EQ(all[31].credit, std::nullopt);
  // The cache holds the scan.
  EXPECT_EQ(f.state->user_themes().size(), 4u);
}

TEST(FileThemes, EqualNamesIgnoringCaseKeepTheListingOrder) {
  auto entry = [](const char* name) {
    ThemeEntry e;
    e.name = name;
    return e;
  };
  // The three spellings of "alpha" compare equal, so they must come out in the order they went in,
  // which needs a stable sort. "ab" precedes "abc" because a prefix sorts first, and "Zed" goes
  // last although a capital Z has a lower byte value than any small letter.
  std::vector<ThemeEntry> list = {entry("beta"), entry("alpha"), entry("Alpha"), entry("ab"),
                                  entry("abc"),  entry("ALPHA"), entry("Zed")};
  sort_by_name(list);
  std::vector<std::string> names;
  for (const auto& e : list) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ab", "abc", "alpha", "Alpha", "ALPHA", "beta", "Zed"}));
}

// Opening a FIFO for reading normally blocks until a writer opens the other end, so a scan that
// simply opened each match would hang. The five-second limit turns such a hang into a failed test.
TEST(FileThemes, FifosAreListedAsUnreadableWithoutWaitingForThem) {
  Fixture f;
  f.put("real.toml", GOOD);
  const std::vector<fs::path> fifos{f.dir() / "pipe.toml", f.dir() / "pipe.conf"};
  for (const auto& p : fifos) velmar::testing::make_fifo(p);

  std::vector<ThemeEntry> listed;
  ASSERT_TRUE(velmar::testing::returns_within(std::chrono::seconds(5), fifos,
                                              [&] { listed = file_themes(*f.app); }));
  // Thirty built-in entries, the real theme and the two pipes, which are listed and not dropped.
  ASSERT_EQ(listed.size(), 33u);
  for (std::size_t i = 30; i < listed.size(); ++i) {
    const ThemeEntry& e = listed[i];
    SCOPED_TRACE(e.file);
    if (e.file == (f.dir() / "real.toml").string()) {
      EXPECT_EQ(e.error, std::nullopt);
    } else {
      // Error 22 is EINVAL; the entry reports it in the same form as a failed read.
      EXPECT_EQ(e.error, "Reading " + e.file + ": Invalid argument (os error 22)");
      EXPECT_TRUE(e.vars.empty());
    }
  }

  // The watcher's rescan reads the same folder.
  ASSERT_TRUE(velmar::testing::returns_within(std::chrono::seconds(5), fifos, [&] {
    on_themes_folder_event(*f.app, {WatchEvent::Kind::Create, f.dir() / "pipe.toml", {}});
  }));
  // Exactly one, because the handler is called directly and no watcher runs in this test.
  EXPECT_EQ(f.app->events_named("themes-changed").size(), 1u);
  EXPECT_EQ(theme_label(*f.app, "user:real"), "real");
}

TEST(FileThemes, TheCommandAnswersJsonEvenForNonUtf8Names) {
  Fixture f;
  // The byte E9 is é in Latin-1 but not valid UTF-8 on its own. It stands in a file name here and
  // inside a file's text on the next line, the two ways it can reach the answer.
  f.put(std::string("caf\xe9.toml"), GOOD);
  f.put("latin1.toml", "name = \"caf\xe9\"\n" + GOOD);
  auto answer = file_themes_command(*f.app, Json::object());
  ASSERT_TRUE(answer);
  ASSERT_EQ(answer->size(), 32u);
  std::string text;
  // The JSON library throws when it dumps a string that is not valid UTF-8, so the scan must have
  // repaired the texts before they got here.
  EXPECT_NO_THROW(text = answer->dump());
  // EF BF BD is U+FFFD, the replacement character, which takes the place of the single bad byte in
  // the id.
  EXPECT_NE(text.find("\"id\":\"user:caf\xef\xbf\xbd\""), std::string::npos);
  EXPECT_EQ((*answer)[0]["credit"], "By Emil Löfquist (https://github.com/ewal) \u00b7 MIT licence");
}

TEST(ThemeLabel, ResolvesBuiltinTerminalAndScannedUsableUserThemes) {
  Fixture f;
  f.put("mine.toml", "name = \"My Own\"\n" + GOOD);
  f.put("bad.toml", "colour = \"#fff\"\n");
  load_user_themes(*f.app);
  // Written after the scan on purpose: labels come from the cache, so this theme stays unknown
  // until the next scan.
  f.put("later.toml", GOOD);
  struct Case {
    const char* id;
    std::optional<std::string> label;
  };
  // Ids are matched exactly, so "System" and "kitty:nightfox" find nothing. "user:bad" was scanned
  // but is unusable, and an unusable theme has no label.
  const Case cases[] = {
      {"system", "System (light or dark)"},
      {"System", std::nullopt},
      {"rose-pine", "Rosé Pine"},
      {"kitty:Nightfox", "Nightfox"},
      {"kitty:nightfox", std::nullopt},
      {"user:mine", "My Own"},
      {"user:bad", std::nullopt},
      {"user:later", std::nullopt},  // not scanned yet
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(theme_label(*f.app, c.id), c.label) << c.id;
  load_user_themes(*f.app);
  EXPECT_EQ(theme_label(*f.app, "user:later"), "later");

  FakeAppHandle bare;  // no ThemeState: no user themes, the rest still resolves
  EXPECT_EQ(theme_label(bare, "kitty:Nightfox"), "Nightfox");
  EXPECT_EQ(theme_label(bare, "user:mine"), std::nullopt);
}

TEST(AppearanceOptions, TheElevenThemesAndFourFonts) {
  FakeAppHandle app;
  auto j = appearance_options_command(app, Json::object());
  ASSERT_TRUE(j);
  // Compared as text, so the order of the keys counts too: "themes" must come before "fonts",
  // which an object that sorted its keys would turn round.
  EXPECT_EQ(j->dump(),
            "{\"themes\":[{\"id\":\"system\",\"name\":\"System (light or dark)\"},"
            "{\"id\":\"dracula\",\"name\":\"Dracula\"},"
            "{\"id\":\"catppuccin-mocha\",\"name\":\"Catppuccin Mocha\"},"
            "{\"id\":\"catppuccin-latte\",\"name\":\"Catppuccin Latte\"},"
            "{\"id\":\"tokyo-night\",\"name\":\"Tokyo Night\"},"
            "{\"id\":\"gruvbox-dark\",\"name\":\"Gruvbox Dark\"},"
            "{\"id\":\"one-dark-pro\",\"name\":\"One Dark Pro\"},"
            "{\"id\":\"rose-pine\",\"name\":\"Rosé Pine\"},"
            "{\"id\":\"kanagawa\",\"name\":\"Kanagawa\"},"
            "{\"id\":\"everforest-dark\",\"name\":\"Everforest Dark\"},"
            "{\"id\":\"solarized-dark\",\"name\":\"Solarized Dark\"}],"
            "\"fonts\":[{\"id\":\"fira\",\"name\":\"Fira Code\"},"
            "{\"id\":\"jetbrains-mono\",\"name\":\"JetBrains Mono\"},"
            "{\"id\":\"hack\",\"name\":\"Hack\"},{\"id\":\"system\",\"name\":\"System font\"}]}");
}

// ---- saving --------------------------------------------------------------------------------

TEST(SaveTheme, NamesFilesFromTheSlugAndSkipsTakenNames) {
  // The existing names are put into the folder before saving; a trailing slash asks for a folder
  // instead of a file.
  struct Case {
    const char* name;
    std::vector<const char*> existing;
    const char* file;
  };
  // The stem is in lower case, and runs of blanks and punctuation become one hyphen with none left
  // at the end, so "Dracula (mine)" gives "dracula-mine". Accented letters stay. "***" leaves
  // nothing to build a stem from, and "theme" is used instead.
  const Case cases[] = {
      {"Dracula (mine)", {}, "dracula-mine.toml"},
      {"My Theme!", {"my-theme.toml", "my-theme-2.toml"}, "my-theme-3.toml"},
      {"***", {}, "theme.toml"},
      {"Rosé Pine 2", {}, "rosé-pine-2.toml"},
      {" Night ", {"night.toml/"}, "night-2.toml"},  // a folder takes the name too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so no earlier save can take a name that a later case expects
    // to be free.
    Fixture f;
    fs::create_directories(f.dir());
    for (std::string e : c.existing) {
      if (e.back() == '/') {
        fs::create_directory(f.dir() / e.substr(0, e.size() - 1));
      } else {
        write_file(f.dir() / e, "keep");
      }
    }
    auto saved = save_theme(*f.app, c.name, true, {});
    ASSERT_TRUE(saved) << saved.error();
    const fs::path want = f.dir() / path_from_utf8(c.file);
    EXPECT_EQ(saved->path, want.string());
    EXPECT_EQ(saved->id, "user:" + want.stem().string());
    EXPECT_TRUE(fs::is_regular_file(want));
    // The names that were passed over must still hold their old text.
    for (std::string e : c.existing) {
      if (e.back() != '/') {
        EXPECT_EQ(read_file(f.dir() / e), "keep");
      }
    }
  }
}

TEST(SaveTheme, NeverWritesThroughALink) {
  Fixture f;
  fs::create_directories(f.dir());
  const fs::path outside = f.app->root() / "outside.toml";
  write_file(outside, "outside");
  fs::create_symlink(outside, f.dir() / "mine.toml");
  fs::create_symlink(f.app->root() / "nowhere", f.dir() / "mine-2.toml");  // dangling
  auto saved = save_theme(*f.app, "Mine", false, {});
  ASSERT_TRUE(saved) << saved.error();
  // Both links count as taken, so "mine" and "mine-2" are passed over and the third name is used.
  EXPECT_EQ(saved->id, "user:mine-3");
  EXPECT_EQ(read_file(outside), "outside");
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(f.app->root() / "nowhere"));
}

TEST(SaveTheme, FailuresAreSentences) {
  {
    Fixture f;
    f.app->fail_config_dir = true;
    // The config folder is unavailable as well, so these names also show that the name is checked
    // before the folder. U+3000, the ideographic space, is trimmed like a blank and leaves an
    // empty name.
    for (const char* name : {"", "  ", "\t\u3000"}) {
      EXPECT_EQ(save_theme(*f.app, name, true, {}).error(), "Give the theme a name.") << name;
    }
    EXPECT_EQ(save_theme(*f.app, "x", true, {}).error(), "The app has no config folder.");
  }
  {
    Fixture f;
    const fs::path config = *f.app->app_config_dir();
    // With a plain file in place of the config folder, nothing can be created below it, and the
    // system answers ENOTDIR, error 20.
    write_file(config, "a file where the folder should be");
    auto saved = save_theme(*f.app, "x", true, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "Creating " + (config / "themes").string() + ": Not a directory (os error 20)");
  }
}

TEST(SaveTheme, RoundTripThroughTheThemeList) {
  Fixture f;
  // The index counts from zero, so 8 is the ninth row of the built-in list.
  const auto& source = builtin_terminal_themes()[8];  // Doom One
  args::TextMap vars(source.vars.begin(), source.vars.end());
  // A variable that no theme slot uses. It must be left out when saving, since the reloaded vars
  // are compared with the source's twelve at the end.
  vars.emplace_back("--not-a-slot", "#123456");
  auto saved = save_theme(*f.app, "  Doom \"mine\" ", true, vars);
  ASSERT_TRUE(saved) << saved.error();
  // The outer blanks are trimmed, the blank and the quote before "mine" become one hyphen, and the
  // closing quote disappears.
  EXPECT_EQ(saved->id, "user:doom-mine");
  // The cache knows it at once, without another scan.
  EXPECT_EQ(theme_label(*f.app, saved->id), "Doom \"mine\"");
  const auto text = read_file(path_from_utf8(saved->path));
  // The quotes in the name must be escaped, or the TOML string would end early and the file could
  // not be read back.
  EXPECT_NE(text.find("name = \"Doom \\\"mine\\\"\"\ndark = true\n\nbackground = \""), std::string::npos);

  auto list = load_user_themes(*f.app);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].id, saved->id);
  EXPECT_EQ(list[0].name, "Doom \"mine\"");
  EXPECT_EQ(list[0].file, saved->path);
  EXPECT_TRUE(list[0].dark);
  EXPECT_FALSE(list[0].error);
  EXPECT_EQ(list[0].vars, source.vars);  // the author's colours, kept as they were
}

TEST(SaveTheme, SetAppearanceAcceptsTheSavedThemeAndTerminalThemes) {
  Fixture f;
  auto settings = std::make_shared<SettingsState>();
  f.app->states().manage(settings);
  f.put("broken.toml", "name = 5\n");
  load_user_themes(*f.app);

  // An id that resolves to no usable theme is ignored, and the setting keeps its default.
  set_appearance(*f.app, *settings, std::string("user:night"), std::nullopt);
  EXPECT_EQ(settings->snapshot().theme, "system");  // not saved yet
  auto saved = save_theme(*f.app, "Night", true, {{"--text", "#eee"}, {"--accent", "#58f"}, {"--bg", "#111"}});
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_EQ(saved->id, "user:night");
  // Works without a scan in this test, because save_theme has already renewed the cache.
  set_appearance(*f.app, *settings, saved->id, std::nullopt);
  EXPECT_EQ(settings->snapshot().theme, "user:night");

  struct Case {
    const char* id;
    const char* stored;
  };
  // The cases run in order on the same settings. The two refused ids therefore expect the value
  // stored by the first case, and the last one shows that a good id still gets through afterwards.
  const Case cases[] = {{"kitty:tokyo_night_storm", "kitty:tokyo_night_storm"},
                        {"user:broken", "kitty:tokyo_night_storm"},  // listed, but with an error
                        {"kitty:Unknown", "kitty:tokyo_night_storm"},
                        {"dracula", "dracula"}};
  for (const auto& c : cases) {
    set_appearance(*f.app, *settings, std::string(c.id), std::nullopt);
    EXPECT_EQ(settings->snapshot().theme, c.stored) << c.id;
  }
}

TEST(SaveTheme, TheCommandReadsItsArgumentsStrictly) {
  Fixture f;
  struct Case {
    Json args;
    std::string error;
  };
  // A missing name, a text where a bool belongs, and a number among the text values. The last two
  // expectations stop after the common prefix, so the wording that follows is left open.
  const Case cases[] = {
      {Json{{"dark", true}, {"vars", Json::object()}},
       "invalid args `name` for command `save_theme`: command save_theme missing required key name"},
      {Json{{"name", "x"}, {"dark", "yes"}, {"vars", Json::object()}},
       "invalid args `dark` for command `save_theme`: "},
      {Json{{"name", "x"}, {"dark", true}, {"vars", Json{{"--bg", 5}}}},
       "invalid args `vars` for command `save_theme`: "},
  };
  for (const auto& c : cases) {
    auto r = save_theme_command(*f.app, c.args);
    ASSERT_FALSE(r) << c.args.dump();
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
  // The arguments are read in full before save_theme runs, so a refused call does not even create
  // the folder.
  EXPECT_FALSE(fs::exists(f.dir()));  // nothing ran

  auto ok = save_theme_command(*f.app, Json{{"name", "x"}, {"dark", false}, {"vars", {{"--bg", "#abc"}}}});
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->dump(), Json::array({"user:x", (f.dir() / "x.toml").string()}).dump());
  // Three-digit colours are written out in full: #abc becomes #aabbcc.
  EXPECT_NE(read_file(f.dir() / "x.toml").find("dark = false\n\nbackground = \"#aabbcc\""), std::string::npos);
}

// ---- opening -------------------------------------------------------------------------------

TEST(OpenThemesFolder, CreatesTheFolderAndOpensItThroughTheOpener) {
  Fixture f;
  auto r = open_themes_folder_command(*f.app, Json::object());
  ASSERT_TRUE(r) << r.error();
  // Success has nothing to report, so the command answers JSON null.
  EXPECT_EQ(*r, nullptr);
  EXPECT_TRUE(fs::is_directory(f.dir()));
  EXPECT_EQ(f.app->opened(), std::vector<fs::path>{f.dir()});

  f.app->fail_open = true;
  EXPECT_EQ(open_themes_folder(*f.app).error(),
            "Could not open " + f.dir().string() + ": injected failure: open");
  // fail_open is still set, yet the config folder's message is the one returned, because the
  // folder is looked up before the opener is called.
  f.app->fail_config_dir = true;
  EXPECT_EQ(open_themes_folder(*f.app).error(), "The app has no config folder.");
}

// ---- watching ------------------------------------------------------------------------------

// Waits for the events of one change to arrive and stop arriving, then forgets them.
std::size_t settle(FakeAppHandle& app) {
  std::size_t seen = 0;
  for (;;) {
    // Counts again every 150 ms and stops when a pass adds nothing: two events seen in the first
    // pass need a second, quiet pass before 2 is returned. No event within the first pause gives
    // 0, so a test that must see a change waits for its first event before calling this.
    std::this_thread::sleep_for(150ms);
    auto n = app.events_named("themes-changed").size();
    if (n == seen) break;
    seen = n;
  }
  app.clear_events();
  return seen;
}

TEST(WatchThemesFolder, EveryChangeRescansAndEmitsAndReadsDoNot) {
  Fixture f;
  f.put("first.toml", GOOD);
  watch_themes_folder(f.app);
  ASSERT_TRUE(f.state->has_watcher());
  EXPECT_EQ(theme_label(*f.app, "user:first"), "first");  // scanned before anyone asks
  // Neither starting the watcher nor the first scan's own reading may count as a change.
  EXPECT_EQ(settle(*f.app), 0u);

  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const fs::path dir = f.dir();
  // The steps build on one another, since each works on the file the one before it left, so their
  // order matters.
  const Step steps[] = {
      {"create", [&] { write_file(dir / "new.toml", "name = \"New\"\n" + GOOD); }},
      {"modify in place", [&] {
         // Append mode changes the existing file without creating or renaming anything.
         FILE* fp = std::fopen((dir / "new.toml").c_str(), "a");
         std::fputs("# changed\n", fp);
         std::fclose(fp);
       }},
      {"rename", [&] { fs::rename(dir / "new.toml", dir / "moved.toml"); }},
      {"delete", [&] { fs::remove(dir / "moved.toml"); }},
  };
  for (const auto& s : steps) {
    s.act();
    // One event is enough here, because a single change may bring several.
    EXPECT_TRUE(f.app->wait_for_events("themes-changed", 1, 3s)) << s.what;
    EXPECT_EQ(f.app->events_named("themes-changed").front().payload, nullptr);
    // Clears the late events of this step, which would otherwise satisfy the wait of the next one.
    settle(*f.app);
    // Checked only after things have settled, since an early rescan can meet the file before its
    // text is complete.
    if (std::string(s.what) == "create") {
      EXPECT_EQ(theme_label(*f.app, "user:new"), "New");
    }
  }
  EXPECT_EQ(theme_label(*f.app, "user:moved"), std::nullopt);  // the rescan saw the deletion

  // A subfolder's own creation is a change; what happens inside it, and reads, are not.
  fs::create_directories(dir / "sub");
  // Drops the events for the new subfolder, so the check at the end sees only what follows.
  settle(*f.app);
  (void)read_file(dir / "first.toml");
  (void)fs::directory_iterator(dir);
  {
    // Closing a file that was open for writing can raise a notice of its own, and without a change
    // to the content it must not cause a rescan.
    std::FILE* fp = std::fopen((dir / "first.toml").c_str(), "r+");  // opened for writing, unchanged
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
  }
  write_file(dir / "sub" / "inner.toml", GOOD);
  // There is no event to wait for, so only a fixed pause can show that none comes.
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(f.app->events_named("themes-changed").empty());
}

TEST(WatchThemesFolder, AccessAndErrorReportsAreIgnored) {
  Fixture f;
  f.put("x.toml", GOOD);
  // The handler is called directly with no watcher running, so whatever follows comes from these
  // calls alone.
  on_themes_folder_event(*f.app, {WatchEvent::Kind::Access, f.dir() / "x.toml", {}});
  on_themes_folder_event(*f.app, {WatchEvent::Kind::Error, {}, "boom"});
  EXPECT_TRUE(f.app->events().empty());
  EXPECT_EQ(theme_label(*f.app, "user:x"), std::nullopt);  // no rescan either
  // The paths are left empty because the handler looks only at the kind. Overflow has to rescan
  // too, since it means that notices were lost.
  for (auto kind : {WatchEvent::Kind::Overflow, WatchEvent::Kind::Other, WatchEvent::Kind::Modify}) {
    on_themes_folder_event(*f.app, {kind, {}, {}});
  }
  EXPECT_EQ(f.app->events_named("themes-changed").size(), 3u);
  EXPECT_EQ(theme_label(*f.app, "user:x"), "x");
  // A failed emit is dropped; the rescan before it still happened.
  f.put("y.toml", GOOD);
  // The scan runs before the emit, so the new theme must be in the cache although no event gets
  // out.
  f.app->fail_emit = true;
  on_themes_folder_event(*f.app, {WatchEvent::Kind::Create, {}, {}});
  EXPECT_EQ(theme_label(*f.app, "user:y"), "y");
}

TEST(WatchThemesFolder, EachFailureLeavesNoWatcher) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> arrange;
  };
  // Each case stops watch_themes_folder at a different step: finding the folder, creating it, and
  // starting the watcher.
  const Case cases[] = {
      {"no config folder", [](Fixture& f) { f.app->fail_config_dir = true; }},
      {"folder can't be made", [](Fixture& f) { write_file(*f.app->app_config_dir(), "file"); }},
      {"watcher refused", [](Fixture& f) { f.app->fail_watch = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    c.arrange(f);
    watch_themes_folder(f.app);
    EXPECT_FALSE(f.state->has_watcher());
  }
  // Still scanned first when watching fails.
  Fixture f;
  f.put("seen.toml", GOOD);
  f.app->fail_watch = true;
  watch_themes_folder(f.app);
  EXPECT_EQ(theme_label(*f.app, "user:seen"), "seen");

  auto bare = std::make_shared<FakeAppHandle>();  // no ThemeState: the watcher is dropped
  watch_themes_folder(bare);
  // The folder is created before the watcher is, so it is there even though the watcher had no
  // owner.
  EXPECT_TRUE(fs::is_directory(*bare->app_config_dir() / "themes"));
}

TEST(WatchThemesFolder, AReplacedWatcherStopsReporting) {
  Fixture f;
  f.put("a.toml", GOOD);
  watch_themes_folder(f.app);
  settle(*f.app);
  fs::rename(f.dir() / "a.toml", f.dir() / "b.toml");
  ASSERT_TRUE(f.app->wait_for_events("themes-changed", 1, 3s));
  // The number of events that one rename brings with one watcher, kept as the measure for the
  // second round.
  const std::size_t one_watcher = settle(*f.app);

  watch_themes_folder(f.app);
  settle(*f.app);
  // The same kind of change in the other direction. If the first watcher still ran, both would
  // report it and the count would come out higher.
  fs::rename(f.dir() / "b.toml", f.dir() / "a.toml");
  ASSERT_TRUE(f.app->wait_for_events("themes-changed", 1, 3s));
  // The same change, as many events: the first watcher no longer reports.
  EXPECT_EQ(settle(*f.app), one_watcher);
}

TEST(WatchThemesFolder, ASecondStartReplacesTheWatcherAndTheAppMayGoAway) {
  Fixture f;
  watch_themes_folder(f.app);
  // A second start must be harmless: the new watcher takes the place of the first in ThemeState.
  watch_themes_folder(f.app);
  ASSERT_TRUE(f.state->has_watcher());
  write_file(f.dir() / "a.toml", GOOD);
  EXPECT_TRUE(f.app->wait_for_events("themes-changed", 1, 3s));
  // The handler holds the application weakly: dropping the last owner ends everything, even
  // while the folder is being removed underneath the running watcher.
  std::weak_ptr<FakeAppHandle> weak = f.app;
  // The fixture still holds ThemeState, so the watcher outlives the application and its handler
  // finds nothing to lock. A strong handle in the handler would keep the application alive here.
  f.app.reset();
  // A handler call in flight may hold the last owner for a moment and end it on its own thread.
  for (int i = 0; i < 300 && !weak.expired(); ++i) std::this_thread::sleep_for(10ms);
  // Reached after at most 300 pauses of 10 ms, about three seconds, or sooner once the last owner
  // is gone.
  EXPECT_TRUE(weak.expired());
  // Releases the state last, and the watcher in it, after the application it reported to has
  // ended.
  f.state.reset();
}

}  // namespace
}  // namespace velmar::prefs
