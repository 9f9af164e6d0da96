/*
 * Runs start-up against the fake application of ShellFixture, whose constructor already calls
 * register_states; the Setup tests then call setup themselves. A settings.json written beforehand
 * plays the part of an earlier run. Results are read back from the shared states, the recent-files
 * submenu, the recorded events and the file on disk.
 */
#include "setup.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "settings.hpp"
#include "shell_fixture.hpp"
#include "tags.hpp"
#include "themes.hpp"

namespace velmar::shell {
namespace {

using testing::ShellFixture;

std::filesystem::path settings_file(const ShellFixture& f) {
  return f.app->root() / "config" / "app.velmarlibrarian" / "settings.json";
}

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_text(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

TEST(RegisterStates, TheFourStatesStartEmpty) {
  ShellFixture f;  // registers them
  auto& app = f.state();
  EXPECT_TRUE(app.library.lock()->entries.empty());
  EXPECT_EQ(app.library.lock()->next_id, 0u);
  EXPECT_FALSE(app.pending_note.lock()->has_value());
  EXPECT_FALSE(app.connection.lock()->has_value());
  EXPECT_EQ(app.audition_generation.load(), 0u);
  EXPECT_FALSE(app.cancel_flag.load());
  EXPECT_EQ(f.settings().snapshot(), prefs::Settings{});
  EXPECT_FALSE(f.app->states().get<prefs::TagState>().map.has_value());
  auto& themes = f.app->states().get<prefs::ThemeState>();
  EXPECT_TRUE(themes.user_themes().empty());
  EXPECT_FALSE(themes.has_watcher());
  EXPECT_EQ(f.app->states().try_get<RecentMenu>(), nullptr) << "the menu builder registers it";
}

TEST(RegisterStates, TheConnectionCommandsUseTheGivenPortLibrary) {
  ShellFixture f;
  std::weak_ptr<velmar::testing::FakePortLibrary> weak = f.ports;
  // Drops the fixture's own reference, so the library now lives through the holder that
  // register_states shared with the registry.
  f.ports.reset();
  EXPECT_FALSE(weak.expired()) << "AppState keeps its port library alive";
  ASSERT_TRUE(f.connect());
  EXPECT_TRUE(f.state().connection.lock()->has_value());
}

TEST(RegisterStatesDeathTest, RegisteringTwiceIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the port library runs a thread
  ShellFixture f;
  // The fixture's constructor has registered the states once, so this single call is already the
  // second.
  EXPECT_DEATH(register_states(*f.app, f.ports), "registered twice");
}

TEST(Setup, FirstStartWritesTheDefaultsAndShowsNoRecentFiles) {
  ShellFixture f;
  // Registered before setup, so that the entries made during start-up can be read from it
  // afterwards.
  auto submenu = f.app->register_recent_menu();
  ASSERT_FALSE(std::filesystem::exists(settings_file(f)));
  setup(f.app);

  EXPECT_EQ(read_text(settings_file(f)), prefs::serialize_settings_pretty(prefs::Settings{}));
  EXPECT_EQ(f.settings().snapshot(), prefs::Settings{});
  EXPECT_EQ(f.app->zoom(), 1.0);
  auto items = submenu->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].id, "recent_none");
  EXPECT_EQ(items[0].text, "No recent files");
  EXPECT_FALSE(items[0].enabled);
  auto events = f.app->events_named("settings");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, prefs::settings_to_json(prefs::Settings{}));
  EXPECT_TRUE(
      std::filesystem::is_directory(f.app->root() / "config" / "app.velmarlibrarian" / "themes"));
  EXPECT_TRUE(f.app->states().get<prefs::ThemeState>().has_watcher());
}

TEST(Setup, StoredSettingsTakeEffectBeforeTheUiAsks) {
  ShellFixture f;
  auto submenu = f.app->register_recent_menu();
  write_text(settings_file(f),
             R"({"zoom":1.5,"recent_files":["/p/c.syx","/p/b.syx","a.syx"],"unknown":1})");
  setup(f.app);

  EXPECT_EQ(f.app->zoom(), 1.5);
  auto items = submenu->items();
  // Three files, a separator and the clear entry.
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].id, "recent:0");
  // The folder follows the name in brackets; a.syx below was stored without a folder and shows its
  // name alone.
  EXPECT_EQ(items[0].text, "c.syx    (/p)");
  EXPECT_EQ(items[2].text, "a.syx");
  EXPECT_EQ(items[3].kind, MenuItem::Kind::Separator);
  EXPECT_EQ(items[4].id, "recent_clear");

  auto answer = f.call("get_settings");
  // The outer optional is empty after a time-out, and the inner check rules out an error answer.
  // The two layers are why the value below is dereferenced twice.
  ASSERT_TRUE(answer.answer && answer.answer->has_value());
  EXPECT_EQ((**answer.answer)["zoom"], Json(1.5));
  EXPECT_EQ((**answer.answer)["recent_files"], Json::array({"/p/c.syx", "/p/b.syx", "a.syx"}));
  EXPECT_EQ(read_text(settings_file(f)), prefs::serialize_settings_pretty(f.settings().snapshot()))
      << "rewritten without the unknown key";
}

TEST(Setup, AnUnreadableSettingsFileGivesTheDefaults) {
  // Cut-off JSON, an array instead of an object, a zoom of the wrong type, and a repeated key. In
  // the last case neither 1.5 nor 2.0 is taken: zoom ends at the default 1.0.
  for (const char* text : {"{", "[]", R"({"zoom":"big"})", R"({"zoom":1.5,"zoom":2.0})"}) {
    SCOPED_TRACE(text);
    ShellFixture f;
    write_text(settings_file(f), text);
    setup(f.app);
    EXPECT_EQ(f.settings().snapshot(), prefs::Settings{});
    EXPECT_EQ(f.app->zoom(), 1.0);
  }
}

TEST(Setup, FailingFoldersLeaveTheProgramRunningOnDefaults) {
  ShellFixture f;
  // Set after the fixture is built, so registration has succeeded and the failure first meets
  // setup.
  f.app->fail_config_dir = true;
  setup(f.app);
  EXPECT_EQ(f.settings().snapshot(), prefs::Settings{});
  EXPECT_FALSE(f.app->states().get<prefs::ThemeState>().has_watcher());
  // Settings are still announced once, even though the themes watcher could not start.
  EXPECT_EQ(f.app->events_named("settings").size(), 1u);
  EXPECT_EQ(f.app->zoom(), 1.0);
}

}  // namespace
}  // namespace velmar::shell
