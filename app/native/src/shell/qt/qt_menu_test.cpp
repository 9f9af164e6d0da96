#include "qt_menu.hpp"

#include <string>
#include <vector>

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "offscreen_app.hpp"
#include "settings.hpp"
#include "settings_commands.hpp"

namespace velmar::qtshell {
namespace {

class QtMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::offscreen_app();
    bar = build_menu_bar(app, [this](std::string_view id) { chosen.emplace_back(id); });
  }
  void TearDown() override { delete bar; }

  QMenu* submenu(const QString& title) const {
    for (QAction* a : bar->actions()) {
      if (a->menu() && a->text() == title) return a->menu();
    }
    return nullptr;
  }
  QMenu* recent() const {
    for (QAction* a : submenu("File")->actions()) {
      if (a->menu() && a->text() == "Open recent") return a->menu();
    }
    return nullptr;
  }
  static std::vector<std::string> texts(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
      out.push_back(a->isSeparator() ? "---" : a->text().toStdString() + (a->isEnabled() ? "" : " (off)"));
    }
    return out;
  }
  static QAction* with_id(QMenu* menu, const QString& id) {
    for (QAction* a : menu->actions()) {
      if (a->data().toString() == id) return a;
    }
    return nullptr;
  }

  velmar::testing::FakeAppHandle app;
  std::vector<std::string> chosen;
  QMenuBar* bar = nullptr;
};

TEST_F(QtMenu, TheBarHoldsFileViewAndHelpWithTheirKeys) {
  ASSERT_EQ(bar->actions().size(), 3);
  ASSERT_NE(submenu("File"), nullptr);
  ASSERT_NE(submenu("View"), nullptr);
  ASSERT_NE(submenu("Help"), nullptr);
  QMenu* file = submenu("File");
  EXPECT_EQ(with_id(file, "new_list")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
  EXPECT_EQ(with_id(file, "save_as")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  EXPECT_EQ(with_id(file, "preferences")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  EXPECT_EQ(with_id(file, "preferences")->text(), QString::fromUtf8("Preferences\u2026"));
  EXPECT_EQ(with_id(submenu("Help"), "help")->shortcut(), QKeySequence(Qt::Key_F1));
  EXPECT_TRUE(with_id(submenu("View"), "zoom_in")->shortcut().isEmpty())
      << "Ctrl with + belongs to the page";
  EXPECT_EQ(with_id(submenu("View"), "zoom_out")->text(),
            QString::fromUtf8("Zoom out    (Ctrl \u2212)"));
  ASSERT_NE(recent(), nullptr);
  EXPECT_TRUE(recent()->actions().isEmpty());
}

TEST_F(QtMenu, ChoosingAnItemGivesItsId) {
  with_id(submenu("File"), "quit")->trigger();
  with_id(submenu("Help"), "about")->trigger();
  EXPECT_EQ(chosen, (std::vector<std::string>{"quit", "about"}));
}

TEST_F(QtMenu, OpenRecentIsRegisteredAndRebuiltByTheSettings) {
  auto registered = app.states().try_get<RecentMenu>();
  ASSERT_TRUE(registered && registered->submenu);

  prefs::Settings settings;
  settings.recent_files = {"/music/Pads & Leads.syx", "/music/b.syx"};
  prefs::apply_settings(app, settings);
  EXPECT_EQ(texts(recent()), (std::vector<std::string>{"Pads && Leads.syx    (/music)",
                                                       "b.syx    (/music)", "---", "Clear list"}));
  QPointer<QAction> first = recent()->actions().at(0);
  first->trigger();
  EXPECT_EQ(chosen, std::vector<std::string>{"recent:0"});

  settings.recent_files.clear();
  prefs::apply_settings(app, settings);
  EXPECT_EQ(texts(recent()), std::vector<std::string>{"No recent files (off)"});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "a removed item is deleted";
}

TEST_F(QtMenu, RemovingPastTheEndRemovesNothing) {
  QtSubmenu menu(recent(), [](std::string_view) {});
  ASSERT_TRUE(menu.append(*menu.create_item("a", "A", true)));
  ASSERT_TRUE(menu.append(*menu.create_separator()));
  EXPECT_EQ(menu.remove_at(2).value(), false);
  EXPECT_EQ(menu.remove_at(1).value(), true);
  EXPECT_EQ(texts(recent()), std::vector<std::string>{"A"});
}

TEST_F(QtMenu, AGoneMenuFailsInsteadOfCrashing) {
  auto* lone = new QMenu();
  QtSubmenu menu(lone, [](std::string_view) {});
  delete lone;
  EXPECT_FALSE(menu.remove_at(0));
  EXPECT_FALSE(menu.append(MenuItem{MenuItem::Kind::Item, "x", "X", true}));
}

}  // namespace
}  // namespace velmar::qtshell
