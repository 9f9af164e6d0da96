/*
 * Runs the settings commands and apply_settings against a fake app handle and compares the four
 * places where a change shows: the stored record, the window zoom and submenu, settings.json on
 * disk, and the recorded `settings` events. Most tests build a Fixture, whose SettingsState is
 * shared with the handle, so a body called with the state and a menu action or JSON command given
 * just the handle work on the same record. Event counts are cumulative within a Fixture, so one
 * call more or less in a test shifts the later totals. The first tests cover the pure helpers, the
 * middle ones apply_settings and the bodies, and the last ones the JSON layer.
 */
#include "settings_commands.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "link_layouts.hpp"
#include "temp_dir.hpp"

namespace velmar::prefs {
namespace {

using velmar::testing::FakeAppHandle;
using velmar::testing::FakeSubmenu;
using velmar::testing::file_names;
using velmar::testing::read_file;
using velmar::testing::write_file;

// A handle with SettingsState and the "Open recent" submenu registered, as at start-up.
struct Fixture {
  FakeAppHandle app;
  // The Fixture keeps its own pointer to the state it registers, so a test can inspect or replace
  // the record behind the handle's back.
  std::shared_ptr<SettingsState> state = std::make_shared<SettingsState>();
  std::shared_ptr<FakeSubmenu> menu;

  Fixture() {
    app.states().manage(state);
    menu = app.register_recent_menu();
  }
  Settings stored() const { return state->snapshot(); }
  // Replaces the whole record without calling apply_settings: no zoom, menu, file or event
  // follows. Tests use it to set a starting point without disturbing the event count.
  void store(const Settings& s) { state->update([&](Settings& x) { x = s; }); }
  // Dereferences the path unchecked, so it must not be called once a test has set fail_config_dir;
  // take the path beforehand.
  std::filesystem::path file() const { return *settings_path(app); }
  std::size_t settings_events() const { return app.events_named("settings").size(); }
};

// Covers values on a step, between steps and outside the ladder. A zoom within ZOOM_TOLERANCE of a
// step counts as being on it: 1.0995 going up is taken as 1.1 and gives 1.25, while 1.05 is
// between steps and gives 1.1. At 2.4995 the only higher step is 2.5, which is within the
// tolerance, so the zoom stays 2.4995 and is not rounded to 2.5. Just the sign of the direction
// counts: 7 moves one step, and the smallest int32 must work although it has no positive
// counterpart.
TEST(StepZoom, LadderInBothDirections) {
  struct Case {
    double from;
    std::int32_t direction;
    double to;
  };
  const Case cases[] = {
      {1.0, 1, 1.1},     {1.0, -1, 0.9},    {1.0, 7, 1.1},     {2.0, 0, 1.0},
      {2.5, 1, 2.5},     {0.8, -1, 0.8},    {1.0995, 1, 1.25}, {1.1005, -1, 1.0},
      {1.05, 1, 1.1},    {1.05, -1, 1.0},   {3.0, 1, 3.0},     {3.0, -1, 2.5},
      {0.5, -1, 0.5},    {0.5, 1, 0.8},     {0.8, 1, 0.9},     {2.5, -1, 2.0},
      {1.25, -100, 1.1}, {0.3, 0, 1.0},     {2.4995, 1, 2.4995},  {0.8005, -1, 0.8005},
      {1.5, std::numeric_limits<std::int32_t>::min(), 1.25},
  };
  for (const auto& c : cases) {
    // Exact comparison of doubles is right here: the result is either a value taken from
    // ZOOM_STEPS or the input handed back unchanged.
    EXPECT_EQ(step_zoom(c.from, c.direction), c.to) << c.from << " by " << c.direction;
  }
  // Walking the whole ladder visits every step once.
  double z = 0.8;
  std::vector<double> seen{z};
  // Eight steps lead from 0.8 to 2.5; the remaining two must stay there, so the first nine entries
  // are the ladder and the last is still 2.5.
  for (int i = 0; i < 10; ++i) seen.push_back(z = step_zoom(z, 1));
  EXPECT_EQ(std::vector<double>(seen.begin(), seen.begin() + 9),
            std::vector<double>(ZOOM_STEPS.begin(), ZOOM_STEPS.end()));
  EXPECT_EQ(seen.back(), 2.5);
}

TEST(RecentLabel, NameAndParentFolder) {
  // The edge cases are a file directly under the root, whose parent is "/", a trailing slash,
  // which is ignored so that the folder's own name is shown, and "/" or an empty path, which both
  // give an empty label.
  const std::pair<const char*, const char*> cases[] = {
      {"/home/me/Sounds/pads.syx", "pads.syx    (/home/me/Sounds)"},
      {"pads.syx", "pads.syx"},
      {"/pads.syx", "pads.syx    (/)"},
      {"sub/b\xC3\xA4ss.syx", "b\xC3\xA4ss.syx    (sub)"},
      {"/", ""},
      {"/home/me/Sounds/", "Sounds    (/home/me)"},
      {"", ""},
  };
  for (const auto& [path, label] : cases) EXPECT_EQ(recent_label(path), label) << path;
}

// Builds the submenu expected for a non-empty list: one item per path with its index in the id,
// then a separator and the clear entry, so two paths make four items. An empty list has another
// form, a single placeholder, and must not be checked with this. The texts come from recent_label
// itself, so wrong labels show up in the RecentLabel test and not here.
std::vector<MenuItem> recent_items(const std::vector<std::string>& paths) {
  std::vector<MenuItem> out;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out.push_back({MenuItem::Kind::Item, fmt::format("recent:{}", i), recent_label(paths[i]), true});
  }
  out.push_back({MenuItem::Kind::Separator, {}, {}, true});
  out.push_back({MenuItem::Kind::Item, "recent_clear", "Clear list", true});
  return out;
}

// Compares position by position, so order counts. The size check comes first because the loop
// indexes b with a's range.
bool same_items(const std::vector<MenuItem>& a, const std::vector<MenuItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || a[i].id != b[i].id || a[i].text != b[i].text ||
        a[i].enabled != b[i].enabled) {
      return false;
    }
  }
  return true;
}

TEST(ApplySettings, ZoomMenuFileAndEventInOneGo) {
  Fixture f;
  // Two old entries rather than one, so that a rebuild which took out just the first would leave a
  // visible remainder.
  f.menu->set_items({{MenuItem::Kind::Item, "stale", "old", true},
                     {MenuItem::Kind::Item, "stale2", "older", true}});
  Settings s;
  s.zoom = 1.75;
  s.recent_files = {"/a/one.syx", "two.syx"};
  // The state still holds the defaults here, so the values checked below can only come from the
  // record passed in.
  apply_settings(f.app, s);

  EXPECT_EQ(f.app.zoom(), 1.75);
  EXPECT_TRUE(same_items(f.menu->items(), recent_items(s.recent_files)));
  // The file gets the indented form and the event the compact one; both must describe the same
  // record.
  EXPECT_EQ(read_file(f.file()), serialize_settings_pretty(s));
  auto events = f.app.events_named("settings");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload.dump(), serialize_settings(s));
  // Written through a temporary beside it, which does not stay behind.
  EXPECT_FALSE(std::filesystem::exists(f.file().parent_path() / "settings.json.tmp"));
}

// Notes what the earlier steps of apply_settings had done when the menu and the event came.
struct OrderingApp : FakeAppHandle {
  // A snapshot of which effects are already visible at one moment; the order of the steps is read
  // off from two of these.
  struct Seen {
    bool zoomed = false, menu_built = false, file_written = false;
  };
  // Each is filled at the first call of its kind and then kept, since a later call would see more
  // steps done and hide a wrong order.
  std::optional<Seen> at_menu, at_event;
  std::shared_ptr<FakeSubmenu> menu;
  Seen now() const {
    // With an error_code the existence check reports a failed lookup as false instead of throwing
    // out of an overridden call.
    std::error_code ec;
    return {zoom().has_value(), menu && !menu->items().empty(),
            std::filesystem::exists(*settings_path(*this), ec)};
  }
  tl::expected<void, std::string> emit(std::string_view event, const Json& payload) override {
    // The snapshot is taken before the event is passed on, so it shows what had happened when emit
    // was entered.
    if (!at_event) at_event = now();
    return FakeAppHandle::emit(event, payload);
  }
};

struct OrderingMenu : FakeSubmenu {
  // A plain pointer is enough: the app owns the submenu through shared pointers, so an owning
  // pointer back would form a cycle. It must be set before the first remove_at, which dereferences
  // it unchecked.
  OrderingApp* app = nullptr;
  tl::expected<bool, std::string> remove_at(std::size_t position) override {
    // Removing old entries is the first thing seen of the menu step. The ordering test puts no
    // items in the submenu, so it relies on apply_settings calling remove_at even then.
    if (!app->at_menu) app->at_menu = app->now();
    return FakeSubmenu::remove_at(position);
  }
};

TEST(ApplySettings, StepsRunZoomMenuFileEvent) {
  OrderingApp app;
  auto menu = std::make_shared<OrderingMenu>();
  menu->app = &app;
  // The app needs the submenu twice: this pointer serves `now`, while the RecentMenu registered
  // next is how apply_settings finds it. register_recent_menu is not used because the submenu has
  // to be the recording kind.
  app.menu = menu;
  app.states().manage(std::make_shared<RecentMenu>(RecentMenu{menu}));
  apply_settings(app, Settings{});
  // Stops the test if a step was not reached, since the lines below dereference both snapshots.
  ASSERT_TRUE(app.at_menu && app.at_event);
  EXPECT_TRUE(app.at_menu->zoomed);
  // A zoom already set and a file not yet there place the menu between those two steps; at the
  // event all three must be done.
  EXPECT_FALSE(app.at_menu->file_written);
  EXPECT_TRUE(app.at_event->zoomed);
  EXPECT_TRUE(app.at_event->menu_built);
  EXPECT_TRUE(app.at_event->file_written);
}

TEST(ApplySettings, EmptyListShowsOnlyTheDisabledPlaceholder) {
  Fixture f;
  // Starts from a filled submenu of three items, so the separator and the clear entry must go as
  // well, not just the path.
  f.menu->set_items(recent_items({"/x.syx"}));
  apply_settings(f.app, Settings{});
  auto items = f.menu->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].kind, MenuItem::Kind::Item);
  EXPECT_EQ(items[0].id, "recent_none");
  EXPECT_EQ(items[0].text, "No recent files");
  EXPECT_FALSE(items[0].enabled);
}

TEST(ApplySettings, EachFailingStepIsDroppedAndTheRestStillRuns) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table capture nothing and reach everything
    // through the Fixture they are given.
    void (*break_it)(Fixture&);
    bool zoomed, file_written;
    std::size_t menu_items;  // what the submenu holds afterwards
  };
  // A full rebuild for two paths leaves four items. A failure inside the menu step ends that step
  // without undoing it: if the first removal fails, the old entry stays alone (1); if the second
  // creation fails, the first path is already in (1); if the third append, the separator, fails,
  // both paths are in (2). The zoom, file and event are unaffected by any of these.
  const Case cases[] = {
      {"no main window", [](Fixture& f) { f.app.has_main_window = false; }, false, true, 4},
      {"no config folder", [](Fixture& f) { f.app.fail_config_dir = true; }, true, false, 4},
      {"config folder is a file",
       [](Fixture& f) {
         std::filesystem::remove_all(f.file().parent_path());
         write_file(f.file().parent_path(), "x");
       },
       true, false, 4},
      {"settings.json is a folder",
       [](Fixture& f) { std::filesystem::create_directories(f.file() / "x"); }, true, false, 4},
      {"removing fails at once", [](Fixture& f) { f.menu->fail_remove_at_call = 1; }, true, true,
       1},
      {"second creation fails", [](Fixture& f) { f.menu->fail_create_at_call = 2; }, true, true,
       1},
      {"appending the separator fails", [](Fixture& f) { f.menu->fail_append_at_call = 3; }, true,
       true, 2},
      {"emit fails", [](Fixture& f) { f.app.fail_emit = true; }, true, true, 4},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.menu->set_items({{MenuItem::Kind::Item, "stale", "old", true}});
    // Taken before the fixture is broken, because one case makes settings_path fail.
    const auto file = f.file();
    c.break_it(f);
    Settings s;
    s.zoom = 1.5;
    s.recent_files = {"/a.syx", "/b.syx"};
    apply_settings(f.app, s);
    EXPECT_EQ(f.app.zoom().has_value(), c.zoomed) << c.name;
    std::error_code ec;
    // Asks for a regular file rather than mere existence: in one case a folder of that name exists
    // and must not count as a written file.
    EXPECT_EQ(std::filesystem::is_regular_file(file, ec), c.file_written) << c.name;
    EXPECT_EQ(f.menu->items().size(), c.menu_items) << c.name;
    // An event refused by the failing emit is not recorded, hence zero; each other case must still
    // reach the last step.
    EXPECT_EQ(f.settings_events(), f.app.fail_emit ? 0u : 1u) << c.name;
  }
}

// Here no RecentMenu is registered at all, which must skip the menu step alone. Defaults are
// applied like any other record, so the zoom is set to 1.0 explicitly.
TEST(ApplySettings, WithoutRecentMenuTheRestStillRuns) {
  FakeAppHandle app;
  apply_settings(app, Settings{});
  EXPECT_EQ(app.zoom(), 1.0);
  EXPECT_EQ(app.events_named("settings").size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(*settings_path(app)));
}

TEST(ApplySettings, DamagedFileIsMovedAsideBeforeItIsWrittenOver) {
  // The start-up order: load, then apply writes the defaults.
  Fixture f;
  std::filesystem::create_directories(f.file().parent_path());
  // The list itself is readable but the doubled comma is not valid JSON. Nothing is rescued from
  // such a text: the record falls back to the defaults and the bytes survive in the moved file
  // alone.
  write_file(f.file(), "{\"recent_files\": [\"/precious.syx\"],,}");
  Settings s = load_settings(f.app);
  apply_settings(f.app, s);
  EXPECT_EQ(read_file(f.file()), serialize_settings_pretty(Settings{}));
  int damaged = 0;
  // The copy's name carries a time stamp, so the folder is searched by prefix; the count makes
  // sure there is exactly one.
  for (const auto& name : file_names(f.file().parent_path())) {
    if (name.starts_with("settings.json.bad-")) {
      ++damaged;
      EXPECT_EQ(read_file(f.file().parent_path() / name),
                "{\"recent_files\": [\"/precious.syx\"],,}");
    }
  }
  EXPECT_EQ(damaged, 1);
}

TEST(ApplySettings, ThroughALinkTheFileItNamesIsWritten) {
  Settings old;
  old.zoom = 1.5;
  Settings expected = old;
  expected.split = 0.6;
  velmar::testing::check_saves_through_links(
      serialize_settings_pretty(old), serialize_settings_pretty(expected),
      [&] {
        // Held by a shared pointer because the returned save action runs after this lambda has
        // ended and still needs the app and its state.
        auto f = std::make_shared<Fixture>();
        // Without this the state would hold defaults and saving the split would also write zoom
        // 1.0 instead of 1.5.
        f->store(old);
        std::filesystem::create_directories(f->file().parent_path());
        return velmar::testing::LinkSave{f->file(), [f]() -> std::optional<std::string> {
                                           set_split(f->app, *f->state, 0.6);
                                           return std::nullopt;  // settings never fail
                                         }};
      },
      false);
}

// The folder a link leads to is the user's: a "settings.json.tmp" there is not ours to replace.
TEST(ApplySettings, ThroughALinkAnotherFolderKeepsItsOwnTemporaryName) {
  Fixture f;
  velmar::testing::TempDir elsewhere;
  const auto real = elsewhere / "settings.json";
  write_file(real, serialize_settings_pretty(Settings{}));
  write_file(elsewhere / "settings.json.tmp", "someone else's");
  std::filesystem::create_directories(f.file().parent_path());
  std::filesystem::create_symlink(real, f.file());
  set_split(f.app, *f.state, 0.6);
  Settings expected;
  expected.split = 0.6;
  EXPECT_EQ(read_file(real), serialize_settings_pretty(expected));
  EXPECT_EQ(read_file(elsewhere / "settings.json.tmp"), "someone else's");
  // The full listing also shows that the write left no temporary of another name behind.
  EXPECT_EQ(file_names(elsewhere.path()),
            (std::vector<std::string>{"settings.json", "settings.json.tmp"}));
  // The write must go to the link's target; renaming a new file onto the link's own path would
  // replace the link.
  EXPECT_TRUE(std::filesystem::is_symlink(f.file()));
}

// At start-up a damaged file behind a link is kept beside the file the link names, which the
// defaults then replace; the link stays.
TEST(ApplySettings, ADamagedFileBehindALinkIsMovedAsideWhereItIs) {
  Fixture f;
  velmar::testing::TempDir elsewhere;
  const auto real = elsewhere / "settings.json";
  write_file(real, "{\"recent_files\": [\"/precious.syx\"],,}");
  std::filesystem::create_directories(f.file().parent_path());
  std::filesystem::create_symlink(real, f.file());
  // The argument is evaluated first, so the damaged file has been moved aside before
  // apply_settings writes the defaults.
  apply_settings(f.app, load_settings(f.app));
  EXPECT_TRUE(std::filesystem::is_symlink(f.file()));
  // The config folder holds the link and nothing else: the damaged copy belongs beside the real
  // file.
  EXPECT_EQ(file_names(f.file().parent_path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(read_file(real), serialize_settings_pretty(Settings{}));
  const auto names = file_names(elsewhere.path());
  ASSERT_EQ(names.size(), 2u);
  // Relies on file_names listing "settings.json" ahead of the longer name.
  EXPECT_TRUE(names[1].starts_with("settings.json.bad-")) << names[1];
  EXPECT_EQ(read_file(elsewhere / names[1]), "{\"recent_files\": [\"/precious.syx\"],,}");
}

TEST(RecentFile, KeepsEightNewestWithoutDuplicates) {
  Fixture f;
  // A new path goes to the front, so after nine additions the list runs from /p9 down to /p2 and
  // /p1 has dropped out.
  for (int i = 1; i <= 9; ++i) recent_file(f.app, *f.state, fmt::format("/p{}.syx", i), false);
  std::vector<std::string> expected;
  for (int i = 9; i >= 2; --i) expected.push_back(fmt::format("/p{}.syx", i));
  EXPECT_EQ(f.stored().recent_files, expected);  // the ninth pushed the oldest out

  recent_file(f.app, *f.state, "/p8.syx", false);  // second moves to the front
  EXPECT_EQ(f.stored().recent_files[0], "/p8.syx");
  EXPECT_EQ(f.stored().recent_files[1], "/p9.syx");
  EXPECT_EQ(f.stored().recent_files.size(), 8u);

  // The list was full, so this addition also pushes out the oldest entry; removing it again
  // therefore leaves seven, not eight.
  recent_file(f.app, *f.state, "/P8.syx", false);  // letter case makes another entry
  EXPECT_EQ(f.stored().recent_files[0], "/P8.syx");
  EXPECT_EQ(f.stored().recent_files[1], "/p8.syx");

  recent_file(f.app, *f.state, "/P8.syx", true);
  EXPECT_EQ(f.stored().recent_files.size(), 7u);
  EXPECT_EQ(f.stored().recent_files[0], "/p8.syx");

  // The submenu always follows the list, indices matching positions.
  EXPECT_TRUE(same_items(f.menu->items(), recent_items(f.stored().recent_files)));
  // Nine additions, one move to the front, one more addition and one removal: each call applies
  // once, twelve in all.
  EXPECT_EQ(f.settings_events(), 12u);
}

TEST(RecentFile, TwelveFromTheFileAreShownUntilTheNextAddition) {
  Fixture f;
  Settings s;
  for (int i = 0; i < 12; ++i) s.recent_files.push_back(fmt::format("/f{}.syx", i));
  // apply_settings does not store what it is given, so the state needs the list too; recent_file
  // edits the state's copy.
  f.store(s);
  apply_settings(f.app, s);
  auto items = f.menu->items();
  // Twelve paths plus the separator and the clear entry; the limit of eight is not applied when
  // showing.
  ASSERT_EQ(items.size(), 14u);
  EXPECT_EQ(items[11].id, "recent:11");

  recent_file(f.app, *f.state, "/f3.syx", true);  // removing never cuts the list
  EXPECT_EQ(f.stored().recent_files.size(), 11u);
  // Eleven entries and the new one make twelve, cut to eight: /new, then /f0, /f1, /f2, /f4, /f5,
  // /f6 and /f7.
  recent_file(f.app, *f.state, "/new.syx", false);
  EXPECT_EQ(f.stored().recent_files.size(), 8u);
  EXPECT_EQ(f.stored().recent_files[0], "/new.syx");
}

TEST(RecentFile, RemovingAnUnlistedPathStillApplies) {
  Fixture f;
  recent_file(f.app, *f.state, "/a.syx", false);
  // Deleted so that its return shows the second call wrote the file although the list did not
  // change.
  std::filesystem::remove(f.file());
  recent_file(f.app, *f.state, "/other.syx", true);
  EXPECT_EQ(f.stored().recent_files, std::vector<std::string>{"/a.syx"});
  EXPECT_TRUE(std::filesystem::exists(f.file()));
  EXPECT_EQ(f.settings_events(), 2u);
}

TEST(MenuActions, ClearRecentAndZoomSteps) {
  Fixture f;
  recent_file(f.app, *f.state, "/a.syx", false);
  clear_recent_files(f.app);
  EXPECT_TRUE(f.stored().recent_files.empty());
  EXPECT_EQ(f.menu->items().size(), 1u);

  zoom_in(f.app);
  EXPECT_EQ(f.stored().zoom, 1.1);
  zoom_in(f.app);
  EXPECT_EQ(f.stored().zoom, 1.25);
  zoom_out(f.app);
  EXPECT_EQ(f.stored().zoom, 1.1);
  zoom_reset(f.app);
  EXPECT_EQ(f.stored().zoom, 1.0);
  EXPECT_EQ(f.app.zoom(), 1.0);
  // One addition, one clearing and four zoom actions.
  EXPECT_EQ(f.settings_events(), 6u);

  // At the end of the ladder the zoom stays, but the file and the event still follow.
  Settings top;
  top.zoom = 2.5;
  f.store(top);
  // Removing the file makes the next write visible even though the record stays the same.
  std::filesystem::remove(f.file());
  zoom_in(f.app);
  EXPECT_EQ(f.stored().zoom, 2.5);
  EXPECT_TRUE(std::filesystem::exists(f.file()));
  EXPECT_EQ(f.settings_events(), 7u);
}

TEST(MenuActions, WithoutSettingsStateNothingHappens) {
  FakeAppHandle app;
  zoom_in(app);
  clear_recent_files(app);
  // Checks for events of any name, not just `settings`.
  EXPECT_TRUE(app.events().empty());
}

TEST(SetAudition, Clamps) {
  struct Case {
    Audition given, stored;
  };
  // The fields are play_note, note, length_ms, channel and on_move. Each number is limited on its
  // own: note 200 becomes 127, length 50 becomes 100 and 10001 becomes 10000, channel 20 becomes
  // 16. Note 0 and channel 0 are valid and stay, so only the length has a lower limit above zero.
  // The two flags pass through.
  const Case cases[] = {
      {{true, 200, 1000, 0, false}, {true, 127, 1000, 0, false}},
      {{true, 60, 50, 0, false}, {true, 60, 100, 0, false}},
      {{true, 60, 100, 0, false}, {true, 60, 100, 0, false}},
      {{true, 60, 10001, 0, false}, {true, 60, 10000, 0, false}},
      {{true, 60, 65535, 20, false}, {true, 60, 10000, 16, false}},
      {{false, 127, 10000, 16, true}, {false, 127, 10000, 16, true}},
      {{true, 0, 0, 0, true}, {true, 0, 100, 0, true}},
  };
  for (const auto& c : cases) {
    Fixture f;
    set_audition(f.app, *f.state, c.given);
    EXPECT_EQ(f.stored().audition, c.stored);
    EXPECT_EQ(f.settings_events(), 1u);
  }
}

TEST(SetSplit, ClampsFiniteAndIgnoresTheRest) {
  const std::pair<double, double> cases[] = {
      {0.1, 0.25}, {0.9, 0.75}, {0.4, 0.4}, {0.25, 0.25}, {0.75, 0.75}, {-3.0, 0.25}};
  for (const auto& [given, stored] : cases) {
    Fixture f;
    set_split(f.app, *f.state, given);
    EXPECT_EQ(f.stored().split, stored) << given;
    EXPECT_EQ(f.settings_events(), 1u);
  }
  // A clamp made of comparisons would let NaN through, since every ordering comparison with it is
  // false. The infinities could be clamped but are ignored in the same way, so the split keeps its
  // default of 0.5.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    Fixture f;
    set_split(f.app, *f.state, bad);
    EXPECT_EQ(f.stored().split, 0.5);
    EXPECT_EQ(f.settings_events(), 0u);  // nothing stored, nothing applied
    EXPECT_FALSE(std::filesystem::exists(f.file()));
  }
}

TEST(SetAppearance, StoresResolvedThemesAndAnyFont) {
  struct Case {
    std::optional<std::string> theme;
    std::optional<Font> font;
    std::string theme_after;
    Font font_after;
  };
  // An absent theme or font leaves that field as it was. An id that does not resolve, "Dracula"
  // with a capital included, ends at "system" without an error, and the font given along with it
  // is still stored.
  const Case cases[] = {
      {"dracula", std::nullopt, "dracula", Font::Fira},
      {"rose-pine", Font::Hack, "rose-pine", Font::Hack},
      {"no-such-theme", Font::Hack, "system", Font::Hack},
      {"Dracula", std::nullopt, "system", Font::Fira},
      {std::nullopt, Font::JetbrainsMono, "system", Font::JetbrainsMono},
      {std::nullopt, std::nullopt, "system", Font::Fira},
  };
  for (const auto& c : cases) {
    Fixture f;
    set_appearance(f.app, *f.state, c.theme, c.font);
    EXPECT_EQ(f.stored().theme, c.theme_after) << c.theme.value_or("-");
    EXPECT_EQ(f.stored().font, c.font_after) << c.theme.value_or("-");
    EXPECT_EQ(f.settings_events(), 1u);  // applied in every case
  }
}

TEST(SetThemeFavourite, MovesToTheEndOrTakesOut) {
  Fixture f;
  for (const char* id : {"dracula", "kitty:nord", "user:mine"}) {
    set_theme_favourite(f.app, *f.state, id, true);
  }
  // Marking a listed id again must not duplicate it; it moves from the front to the end.
  set_theme_favourite(f.app, *f.state, "dracula", true);
  EXPECT_EQ(f.stored().theme_favourites,
            (std::vector<std::string>{"kitty:nord", "user:mine", "dracula"}));
  set_theme_favourite(f.app, *f.state, "kitty:nord", false);
  set_theme_favourite(f.app, *f.state, "KITTY:NORD", false);  // exact comparison: not listed
  EXPECT_EQ(f.stored().theme_favourites, (std::vector<std::string>{"user:mine", "dracula"}));
  // Three additions, the repeated one and two removals; removing an id that is not listed still
  // applies the record.
  EXPECT_EQ(f.settings_events(), 6u);
}

TEST(Disclaimer, AcceptedFromLevelFour) {
  // The stored value is a level, not a flag: 3 is not enough, while 4 and anything higher is. Only
  // the first element names std::pair; the list's type is deduced from it and the others convert.
  for (auto [stored, accepted] : {std::pair{0u, false}, {3u, false}, {4u, true}, {7u, true}}) {
    Fixture f;
    Settings s;
    s.disclaimer_accepted = stored;
    f.store(s);
    EXPECT_EQ(disclaimer_accepted(*f.state), accepted) << stored;
    EXPECT_EQ(disclaimer_accepted_command(f.app, Json::object()), Json(accepted));
  }
  Fixture f;
  accept_disclaimer(f.app, *f.state);
  EXPECT_EQ(f.stored().disclaimer_accepted, 4u);
  EXPECT_TRUE(disclaimer_accepted(*f.state));
  EXPECT_EQ(f.settings_events(), 1u);
}

TEST(SettingsCommands, ReadArgumentsThenRunTheBody) {
  Fixture f;
  EXPECT_EQ(zoom_command(f.app, Json::parse(R"({"direction": 3})")), Json(nullptr));
  // An integer is accepted where a double is wanted, and the body still clamps it: 1 is stored as
  // 0.75.
  EXPECT_EQ(set_split_command(f.app, Json::parse(R"({"split": 1})")), Json(nullptr));
  EXPECT_EQ(set_rearrange_command(f.app, Json::parse(R"({"rearrange": "move"})")), Json(nullptr));
  EXPECT_EQ(set_audition_command(f.app, Json::parse(R"({"audition": {"note": 64}})")),
            Json(nullptr));
  EXPECT_EQ(set_appearance_command(f.app, Json::parse(R"({"theme": null, "font": "hack"})")),
            Json(nullptr));
  EXPECT_EQ(set_theme_favourite_command(f.app, Json::parse(R"({"id": "x", "favourite": true})")),
            Json(nullptr));
  EXPECT_EQ(recent_file_command(f.app, Json::parse(R"({"path": "/a.syx", "remove": false})")),
            Json(nullptr));
  EXPECT_EQ(accept_disclaimer_command(f.app, Json::object()), Json(nullptr));

  auto got = get_settings_command(f.app, Json::object());
  ASSERT_TRUE(got.has_value());
  // Comparing the whole text also pins the key order. Direction 3 moved the zoom one step to 1.1,
  // the null theme left "system", the audition keys not given took their defaults, and the
  // favourite "x" was stored as it came.
  EXPECT_EQ(got->dump(),
            R"({"zoom":1.1,"font":"hack","theme":"system","theme_favourites":["x"],)"
            R"("audition":{"play_note":true,"note":64,"length_ms":1000,"channel":0,"on_move":false},)"
            R"("disclaimer_accepted":4,"split":0.75,"recent_files":["/a.syx"],"rearrange":"move"})");
  // get_settings only reads: the file is not written again.
  std::filesystem::remove(f.file());
  (void)get_settings_command(f.app, Json::object());
  EXPECT_FALSE(std::filesystem::exists(f.file()));
}

TEST(SettingsCommands, BadArgumentsFailBeforeTheBody) {
  using Command = CommandResult (*)(AppHandle&, const Json&);
  // Matching is strict: 1.0 is no integer, "0.5" is no number, names are case-sensitive and
  // channel 256 does not fit its 8-bit field. The error names the argument that failed, so a bad
  // `remove` is reported even when `path` is good.
  const std::tuple<Command, const char*, const char*> cases[] = {
      {zoom_command, "{}", "invalid args `direction` for command `zoom`"},
      {zoom_command, R"({"direction": 1.0})", "invalid args `direction` for command `zoom`"},
      {set_split_command, R"({"split": "0.5"})", "invalid args `split` for command `set_split`"},
      {set_split_command, R"({"split": null})", "invalid args `split` for command `set_split`"},
      {set_rearrange_command, R"({"rearrange": "Move"})",
       "invalid args `rearrange` for command `set_rearrange`"},
      {set_audition_command, R"({"audition": {"channel": 256}})",
       "invalid args `audition` for command `set_audition`"},
      {set_appearance_command, R"({"font": "Hack"})",
       "invalid args `font` for command `set_appearance`"},
      {set_appearance_command, R"({"theme": 3, "font": "hack"})",
       "invalid args `theme` for command `set_appearance`"},
      {set_theme_favourite_command, R"({"id": "x"})",
       "invalid args `favourite` for command `set_theme_favourite`"},
      {recent_file_command, R"({"path": "/a.syx"})",
       "invalid args `remove` for command `recent_file`"},
      {recent_file_command, R"({"path": 1, "remove": true})",
       "invalid args `path` for command `recent_file`"},
  };
  for (const auto& [command, args, error] : cases) {
    Fixture f;
    auto r = command(f.app, Json::parse(args));
    ASSERT_FALSE(r.has_value()) << args;
    // Just the start is compared; the reason that follows may be worded freely.
    EXPECT_TRUE(r.error().starts_with(error)) << r.error();
    // Nothing may be stored halfway: in the case of theme 3 with a valid font, the font must not
    // be kept either.
    EXPECT_EQ(f.stored(), Settings{}) << args;
    EXPECT_EQ(f.settings_events(), 0u) << args;
    EXPECT_FALSE(std::filesystem::exists(f.file())) << args;
  }
}

TEST(SettingsCommands, NoFolderForTheFileStillSucceeds) {
  Fixture f;
  f.app.fail_config_dir = true;
  // The failed write is not reported to the caller; the new zoom is in the state and the event has
  // gone out.
  EXPECT_TRUE(zoom_command(f.app, Json::parse(R"({"direction": 1})")).has_value());
  EXPECT_EQ(f.stored().zoom, 1.1);
  EXPECT_EQ(f.settings_events(), 1u);
}

TEST(SettingsCommands, FailedWriteLeavesTheOldFileForTheNextStart) {
  Fixture f;
  Settings old;
  old.zoom = 1.5;
  old.recent_files = {"/kept.syx"};
  apply_settings(f.app, old);
  // apply_settings put the old record in the file; this puts it in the state as well, so the new
  // path joins /kept.syx.
  f.store(old);
  // The temporary cannot be made, so the write fails before the old file is touched.
  std::filesystem::create_directories(f.file().parent_path() / "settings.json.tmp" / "x");
  // Drops the event of the preparation, so the count below belongs to the command alone.
  f.app.clear_events();

  EXPECT_TRUE(recent_file_command(f.app, Json::parse(R"({"path": "/b.syx", "remove": false})"))
                  .has_value());
  EXPECT_EQ(f.stored().recent_files, (std::vector<std::string>{"/b.syx", "/kept.syx"}));
  EXPECT_EQ(f.settings_events(), 1u);
  EXPECT_EQ(read_file(f.file()), serialize_settings_pretty(old));
  // From here the state and the disk differ: /b.syx is in memory, but loading still gives the old
  // record whole.
  EXPECT_EQ(load_settings(f.app), old);
}

TEST(SettingsCommands, MissingStateIsAnErrorNotACrash) {
  FakeAppHandle app;
  auto r = get_settings_command(app, Json::object());
  ASSERT_FALSE(r.has_value());
  // The message must name the state that was not registered, so the cause can be read from the
  // answer.
  EXPECT_NE(r.error().find("SettingsState"), std::string::npos);
}

}  // namespace
}  // namespace velmar::prefs
