/*
 * Pins the native menu bar first as data, comparing each entry's text form with a written-out
 * table, then as behaviour, by passing ids to handle_menu_event and reading what the fixture's app
 * recorded. Ids fall into groups with different outcomes: some act natively, "recent:" ids carry a
 * position in the recent list, and ids with no action of their own reach the page as a "menu"
 * event whose payload is the id. Table-driven cases build a fresh ShellFixture per round, so an
 * event, setting or close request left by one id cannot count for the next.
 */
#include "menu.hpp"

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "settings_commands.hpp"
#include "shell_fixture.hpp"

namespace velmar::shell {
namespace {

using testing::ShellFixture;

// Flattens an entry to one line, so that a mismatch prints as readable text: id "quit", label
// "Quit" and key "Ctrl+Q" give "quit | Quit | Ctrl+Q"; without an accelerator the last part and
// its bar are left out. The id of a separator or submenu does not show here, so the uniqueness
// test checks separately that it is empty.
std::string describe(const MenuEntrySpec& e) {
  switch (e.kind) {
    case MenuEntrySpec::Kind::Separator:
      return "---";
    case MenuEntrySpec::Kind::RecentSubmenu:
      return "> " + e.label;
    case MenuEntrySpec::Kind::Item:
      break;
  }
  return e.id + " | " + e.label + (e.accelerator.empty() ? "" : " | " + e.accelerator);
}

// The zoom entries have two parts only: their keys are written into the label and the accelerator
// stays empty.
TEST(MenuBar, FileViewHelpWithTheirItemsInOrder) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected{
      {"File",
       {"new_list | New list | Ctrl+N", "open | Open .syx file\u2026 | Ctrl+O", "> Open recent",
        "add_file | Add .syx file to the list\u2026", "save | Save list | Ctrl+S",
        "save_as | Save list as\u2026 | Ctrl+Shift+S", "---",
        "backup | Back up all User banks\u2026 | Ctrl+B", "restore_points | Restore points\u2026",
        "bank_sheet | Export bank sheet\u2026", "---", "preferences | Preferences\u2026 | Ctrl+,",
        "---", "quit | Quit | Ctrl+Q"}},
      {"View",
       {"zoom_in | Zoom in    (Ctrl +)", "zoom_out | Zoom out    (Ctrl \u2212)",
        "zoom_reset | Actual size    (Ctrl 0)", "---",
        "appearance | Appearance\u2026 | Ctrl+Shift+A"}},
      {"Help",
       {"help | User guide (PDF) | F1", "disclaimer | Disclaimer", "licences | Licences", "---",
        "about | About Velmar Librarian"}},
  };
  const auto& bar = menu_bar();
  // Must stop the test on a mismatch, because the loop indexes the expected table by the bar's
  // positions and a longer bar would read past its end.
  ASSERT_EQ(bar.size(), expected.size());
  for (std::size_t i = 0; i < bar.size(); ++i) {
    EXPECT_EQ(bar[i].label, expected[i].first);
    std::vector<std::string> got;
    for (const auto& e : bar[i].entries) got.push_back(describe(e));
    EXPECT_EQ(got, expected[i].second);
  }
}

TEST(MenuBar, LabelsUseTheEllipsisCharacterAndAcceleratorsAreQtKeyTexts) {
  std::set<std::string> ids;
  for (const auto& submenu : menu_bar()) {
    for (const auto& e : submenu.entries) {
      EXPECT_EQ(e.label.find("..."), std::string::npos) << e.label;
      EXPECT_EQ(e.accelerator.find("CmdOrCtrl"), std::string::npos) << e.accelerator;
      EXPECT_EQ(e.accelerator.find("Comma"), std::string::npos) << e.accelerator;
      if (e.kind == MenuEntrySpec::Kind::Item) {
        // insert reports false for an id already in the set. Ids must be unique across all
        // submenus, since handle_menu_event gets the id alone and could not tell two such items
        // apart.
        EXPECT_TRUE(ids.insert(e.id).second) << "id twice: " << e.id;
      } else {
        EXPECT_TRUE(e.id.empty());
      }
    }
  }
  // File has 10 items, View 4 and Help 4; separators and the recent submenu are not counted.
  EXPECT_EQ(ids.size(), 18u);
}

TEST(HandleMenuEvent, EveryItemTheUiHandlesBecomesAMenuEvent) {
  // The ids that act natively instead of becoming a "menu" event. Taking these 5 from the 18 items
  // leaves the 13 listed after the loop.
  const std::set<std::string> native{"quit", "help", "zoom_in", "zoom_out", "zoom_reset"};
  std::vector<std::string> passed;
  for (const auto& submenu : menu_bar()) {
    for (const auto& e : submenu.entries) {
      if (e.kind != MenuEntrySpec::Kind::Item || native.contains(e.id)) continue;
      ShellFixture f;
      handle_menu_event(*f.app, e.id);
      auto events = f.app->events();
      ASSERT_EQ(events.size(), 1u) << e.id;
      EXPECT_EQ(events[0].name, "menu");
      EXPECT_EQ(events[0].payload, Json(e.id));
      passed.push_back(e.id);
    }
  }
  // Comparing the whole list also proves that the loop did not skip an item, which the checks
  // inside it could not notice.
  EXPECT_EQ(passed, (std::vector<std::string>{"new_list", "open", "add_file", "save", "save_as",
                                              "backup", "restore_points", "bank_sheet",
                                              "preferences", "appearance", "disclaimer",
                                              "licences", "about"}));
  // Ids are matched exactly: a capital letter or a trailing space makes a different id, which goes
  // to the page and neither closes the window nor zooms. "recent" without its colon is no position
  // either.
  for (const char* other : {"recent_none", "Quit", "zoom_in ", "recent"}) {
    ShellFixture f;
    handle_menu_event(*f.app, other);
    auto events = f.app->events();
    ASSERT_EQ(events.size(), 1u) << other;
    EXPECT_EQ(events[0].name, "menu");
    EXPECT_EQ(events[0].payload, Json(other));
    EXPECT_TRUE(f.app->close_requests().empty());
  }
}

TEST(HandleMenuEvent, ARecentChoiceEmitsThePathAtItsPosition) {
  const std::vector<std::string> recent{"/p/new.syx", "/p/Pads \u00e9.syx", "old.syx"};
  // The text after the colon is a decimal index from 0. One plus sign and leading zeros are
  // accepted, so "+1" and "001" both mean recent[1]; with three files, 3 is already out of range.
  // 18446744073709551616 is 2 to the power 64, one more than a 64-bit index holds: it must be
  // refused, not wrap round to 0 and open the first file.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"recent:0", recent[0]},   {"recent:1", recent[1]},  {"recent:2", recent[2]},
      {"recent:+1", recent[1]},  {"recent:001", recent[1]}, {"recent:3", std::nullopt},
      {"recent:9", std::nullopt}, {"recent:x", std::nullopt}, {"recent:", std::nullopt},
      {"recent:-1", std::nullopt}, {"recent:+", std::nullopt}, {"recent:++1", std::nullopt},
      {"recent: 1", std::nullopt}, {"recent:1 ", std::nullopt}, {"recent:1x", std::nullopt},
      {"recent:0x1", std::nullopt}, {"recent:1.0", std::nullopt},
      {"recent:18446744073709551616", std::nullopt},
      {"recent:99999999999999999999999999", std::nullopt},
  };
  for (const auto& [id, path] : cases) {
    SCOPED_TRACE(id);
    ShellFixture f;
    f.settings().update([&](prefs::Settings& s) { s.recent_files = recent; });
    handle_menu_event(*f.app, id);
    auto events = f.app->events();
    if (path) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name, "open-recent");
      EXPECT_EQ(events[0].payload, Json(*path));
    } else {
      // A bad position emits nothing at all, not even a "menu" event. The message may index events
      // because it is evaluated only when the check fails, and then there is an element.
      EXPECT_TRUE(events.empty()) << events[0].name;
    }
    EXPECT_EQ(f.settings().snapshot().recent_files, recent) << "the list stays";
  }
}

TEST(HandleMenuEvent, RecentChoiceAfterARebuildMatchesTheSubmenu) {
  ShellFixture f;
  auto submenu = f.app->register_recent_menu();
  for (const char* p : {"/a/one.syx", "/a/two.syx", "/a/three.syx"}) {
    ASSERT_TRUE(f.call("recent_file", Json{{"path", p}, {"remove", false}}.dump()).answer);
  }
  auto items = submenu->items();
  // Three files and two further entries of the submenu's own.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[1].id, "recent:1");
  EXPECT_EQ(items[1].text, "two.syx    (/a)");
  // Drops whatever the recent_file calls recorded, so the event below can only come from the
  // choice. The id is taken from the rebuilt submenu, which makes the position shown and the
  // position looked up count the same way.
  f.app->clear_events();
  handle_menu_event(*f.app, items[1].id);
  auto events = f.app->events_named("open-recent");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, Json("/a/two.syx"));
}

TEST(HandleMenuEvent, ClearListEmptiesTheRecentFilesAndShowsNoRecentFiles) {
  ShellFixture f;
  auto submenu = f.app->register_recent_menu();
  // Written straight to the settings, which emits no event; the single "settings" event counted at
  // the end therefore belongs to the clearing.
  f.settings().update([](prefs::Settings& s) { s.recent_files = {"/a/one.syx"}; });
  handle_menu_event(*f.app, "recent_clear");
  EXPECT_TRUE(f.settings().snapshot().recent_files.empty());
  auto items = submenu->items();
  // An emptied list leaves one disabled entry, so the submenu is never without content.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "recent_none");
  EXPECT_EQ(items[0].text, "No recent files");
  EXPECT_FALSE(items[0].enabled);
  auto events = f.app->events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "settings");
  EXPECT_EQ(events[0].payload["recent_files"], Json::array());
}

TEST(HandleMenuEvent, QuitAsksTheWindowAndEndsOnlyWhenThereIsNone) {
  {
    ShellFixture f;
    handle_menu_event(*f.app, "quit");
    // With a window, quitting is only a request to close it; no exit may be asked for yet.
    EXPECT_EQ(f.app->close_requests(), std::vector<std::string>{"main"});
    EXPECT_TRUE(f.app->exit_requests().empty()) << "the page may keep the window open";
    EXPECT_TRUE(f.app->events().empty());
  }
  {
    ShellFixture f;
    f.app->has_main_window = false;
    handle_menu_event(*f.app, "quit");
    // The close is still tried first; only its failure for want of a window leads to the exit,
    // with code 0.
    EXPECT_EQ(f.app->close_requests(), std::vector<std::string>{"main"});
    EXPECT_EQ(f.app->exit_requests(), std::vector<int>{0});
  }
}

TEST(HandleMenuEvent, HelpOpensTheGuideOrReportsWhy) {
  enum class Guide { Present, Missing, Folder };
  struct HelpCase {
    Guide guide;
    bool fail_open;
    bool fail_resource_dir;
    std::string error;  // "{guide}" stands for the guide's full path; empty: opened
  };
  const std::vector<HelpCase> cases{
      {Guide::Present, false, false, ""},
      {Guide::Missing, false, false, "The user guide is missing: {guide}"},
      {Guide::Present, true, false, "Could not open the user guide: injected failure: open"},
      {Guide::Present, false, true, "unknown path: no resource folder"},
      // A file where the resources folder should be: the guide cannot be examined.
      {Guide::Folder, false, false, "The user guide is missing: {guide}"},
  };
  for (const auto& c : cases) {
    ShellFixture f;
    const auto resources = f.app->root() / "program" / "resources";
    const auto guide = resources / "user-guide.pdf";
    if (c.guide == Guide::Present) {
      std::filesystem::create_directories(resources);
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // the handler looks for it.
      std::ofstream(guide) << "%PDF-1.4\n";
    } else if (c.guide == Guide::Folder) {
      std::ofstream(resources) << "not a folder";
    }
    f.app->fail_open = c.fail_open;
    f.app->fail_resource_dir = c.fail_resource_dir;
    handle_menu_event(*f.app, "help");
    auto events = f.app->events();
    if (c.error.empty()) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(f.app->opened(), std::vector<std::filesystem::path>{guide});
    } else {
      ASSERT_EQ(events.size(), 1u) << c.error;
      EXPECT_EQ(events[0].name, "app-error");
      std::string expected = c.error;
      if (auto at = expected.find("{guide}"); at != std::string::npos) {
        // 7 is the length of "{guide}". The path is filled in here because each fixture has its
        // own root.
        expected.replace(at, 7, guide.string());
      }
      EXPECT_EQ(events[0].payload, Json(expected));
      // When opening itself fails, the attempt may have been recorded, so it is not checked. In
      // the other failures the guide must never reach the opener.
      if (!c.fail_open) {
        EXPECT_TRUE(f.app->opened().empty());
      }
    }
  }
}

TEST(HandleMenuEvent, ZoomItemsStepApplyAndEmitSettingsButNoMenuEvent) {
  struct ZoomCase {
    std::string id;
    double before;
    double after;
  };
  // The steps are uneven: up from 1.0 leads to 1.1, but up from 1.2 leads to 1.25. At 2.5 and 0.8,
  // the ends of the range, a further step leaves the value as it is.
  const std::vector<ZoomCase> cases{
      {"zoom_in", 1.0, 1.1},  {"zoom_in", 2.5, 2.5},   {"zoom_out", 1.0, 0.9},
      {"zoom_out", 0.8, 0.8}, {"zoom_reset", 2.0, 1.0}, {"zoom_in", 1.2, 1.25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + " at " + std::to_string(c.before));
    ShellFixture f;
    f.settings().update([&](prefs::Settings& s) { s.zoom = c.before; });
    const auto file = f.app->root() / "config" / "app.velmarlibrarian" / "settings.json";
    handle_menu_event(*f.app, c.id);
    EXPECT_DOUBLE_EQ(f.settings().snapshot().zoom, c.after);
    EXPECT_EQ(f.app->zoom(), c.after);
    auto events = f.app->events();
    // Also holds for the cases where the zoom stays: the settings are emitted once whether or not
    // the value changed.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "settings");
    EXPECT_DOUBLE_EQ(events[0].payload["zoom"].get<double>(), c.after);
    EXPECT_TRUE(std::filesystem::exists(file)) << "written even when the zoom stays";
  }
}

}  // namespace
}  // namespace velmar::shell
