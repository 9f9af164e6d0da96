/*
 * Tests the menu bar built from the shell's real description, with a fake application handle
 * behind it. The fixture collects the ids of chosen items in `chosen`, and its helpers find menus
 * by title and items by the id stored in their action. The tests follow "Open recent" while the
 * settings rebuild it, press the bar's accelerators at a widget that claims every key, and check
 * QtSubmenu at its edges: a position past the end and a menu that is already deleted.
 */
#include "qt_menu.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <QAction>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include "fake_app_handle.hpp"
#include "offscreen_app.hpp"
#include "settings.hpp"
#include "settings_commands.hpp"

namespace velmar::qtshell {
namespace {

// Each test gets a fresh handle and bar. The bar has no parent, so the fixture deletes it, unless
// a test gives it to a window and sets `bar` to null.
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
      // This is the action's raw text, so an escaped "&" still reads "&&" here although the user
      // sees one.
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
  // Building the bar only makes the submenu; its entries come when settings are applied.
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
  // Each file shows its name and then its folder. The "&" in the first name arrives doubled, which
  // proves that append() escapes labels.
  EXPECT_EQ(texts(recent()), (std::vector<std::string>{"Pads && Leads.syx    (/music)",
                                                       "b.syx    (/music)", "---", "Clear list"}));
  // A QPointer turns null when its action is deleted, which the end of this test relies on.
  QPointer<QAction> first = recent()->actions().at(0);
  first->trigger();
  // The id holds the file's place in the list, counted from zero.
  EXPECT_EQ(chosen, std::vector<std::string>{"recent:0"});

  settings.recent_files.clear();
  prefs::apply_settings(app, settings);
  EXPECT_EQ(texts(recent()), std::vector<std::string>{"No recent files (off)"});
  // deleteLater() only posts an event and no event loop runs here, so the pending deletions are
  // carried out by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull()) << "a removed item is deleted";
}

// Like a text field in the web view: it claims every key as its own before a shortcut may
// take it.
class GreedyField : public QWidget {
 public:
  GreedyField() { setFocusPolicy(Qt::StrongFocus); }
  std::vector<QKeyCombination> typed;

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      // Accepting claims the key: Qt then sends it as an ordinary key press instead of triggering
      // the shortcut.
      event->accept();
      return true;
    }
    return QWidget::event(event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    // QTest presses the modifiers as keys of their own first.
    const int key = event->key();
    if (key != Qt::Key_Control && key != Qt::Key_Shift) typed.push_back(event->keyCombination());
  }
};

TEST_F(QtMenu, EveryAcceleratorActsFromAFieldThatClaimsTheKeysButItsEditingKeys) {
  // An accelerator on an editing key: the field keeps it.
  auto* select_all = submenu("View")->addAction(QStringLiteral("Select all"));
  select_all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
  QObject::connect(select_all, &QAction::triggered, [this] { chosen.emplace_back("select all"); });

  QMainWindow window;
  auto* field = new GreedyField;
  window.setCentralWidget(field);
  window.setMenuBar(bar);
  QMenuBar* owned = bar;
  bar = nullptr;  // the window deletes it
  window.show();
  window.activateWindow();
  // The filter leaves keys alone unless the bar's window is the active one, so pressing any before
  // this would test nothing.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  field->setFocus();

  // Both records are emptied first, so each press is judged alone: the key ends up either in
  // `chosen` or in `typed`.
  const auto press = [&](QKeyCombination key) {
    chosen.clear();
    field->typed.clear();
    QTest::keyClick(field, key.key(), key.keyboardModifiers());
  };
  const QKeyCombination appearance(Qt::CTRL | Qt::SHIFT | Qt::Key_A);
  // Pressed before the filter is installed, to show that the field really wins without it.
  // Otherwise the checks below could pass for another reason.
  press(appearance);
  ASSERT_TRUE(chosen.empty()) << "the field took the key before the menu could";
  ASSERT_EQ(field->typed, std::vector<QKeyCombination>{appearance});

  accelerators_before_fields(owned);
  std::vector<std::string> ids;
  // Goes over the bar's own actions and not a fixed list, so an accelerator added later is pressed
  // as well, and the list of ids below then fails until it is extended. select_all is left out
  // because its key must go to the field.
  for (const QAction* action : owned->findChildren<QAction*>()) {
    if (action->shortcut().isEmpty() || action == select_all) continue;
    ids.push_back(action->data().toString().toStdString());
    press(action->shortcut()[0]);
    EXPECT_EQ(chosen, std::vector<std::string>{ids.back()}) << action->shortcut().toString().toStdString();
    EXPECT_TRUE(field->typed.empty()) << ids.back();
  }
  // Sorted so that the comparison does not depend on the order of the menus.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"appearance", "backup", "help", "new_list", "open", "preferences",
                                           "quit", "save", "save_as"}));

  // Ctrl+A is now both an enabled accelerator and the standard key for select all. The filter asks
  // about editing keys first, so the field gets it.
  press(QKeyCombination(Qt::CTRL, Qt::Key_A));
  EXPECT_TRUE(chosen.empty());
  EXPECT_EQ(field->typed, std::vector<QKeyCombination>{QKeyCombination(Qt::CTRL, Qt::Key_A)});
  // Other keys stay the field's as before.
  press(QKeyCombination(Qt::CTRL, Qt::Key_F));
  // No action in the bar has this shortcut, so the filter lets the event through to the field.
  EXPECT_EQ(field->typed, std::vector<QKeyCombination>{QKeyCombination(Qt::CTRL, Qt::Key_F)});
}

TEST_F(QtMenu, RemovingPastTheEndRemovesNothing) {
  // A second QtSubmenu over the same menu works like the registered one, because the entries live
  // in the QMenu and not in the wrapper.
  QtSubmenu menu(recent(), [](std::string_view) {});
  ASSERT_TRUE(menu.append(*menu.create_item("a", "A", true)));
  ASSERT_TRUE(menu.append(*menu.create_separator()));
  // The two entries have positions 0 and 1, so 2 is the first one past the end. Removing 1 then
  // takes the separator and leaves "A".
  EXPECT_EQ(menu.remove_at(2).value(), false);
  EXPECT_EQ(menu.remove_at(1).value(), true);
  EXPECT_EQ(texts(recent()), std::vector<std::string>{"A"});
}

TEST_F(QtMenu, AGoneMenuFailsInsteadOfCrashing) {
  auto* lone = new QMenu();
  QtSubmenu menu(lone, [](std::string_view) {});
  delete lone;
  // This tests the result itself, which holds an error, whereas remove_at(2) in the test above
  // succeeds with the value `false`.
  EXPECT_FALSE(menu.remove_at(0));
  EXPECT_FALSE(menu.append(MenuItem{MenuItem::Kind::Item, "x", "X", true}));
}

}  // namespace
}  // namespace velmar::qtshell
