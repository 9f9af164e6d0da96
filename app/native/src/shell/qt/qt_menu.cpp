/*
 * Turns the shell's menu description into Qt menus and keeps their shortcuts working when the
 * focused widget would claim the keys. build_menu_bar() gives each item an action that reports its
 * id to one callback, and registers "Open recent" as a QtSubmenu for later changes. There,
 * creating an item only describes it, and append() makes the action. accelerators_before_fields()
 * adds an application-wide event filter that reads the bar's actions at each key, so shortcuts
 * added later count too.
 */
#include "qt_menu.hpp"

#include <memory>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QThread>

#include "menu.hpp"

namespace velmar::qtshell {

namespace {

QString qt_text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The menu owns the action, and the connection ends with it. The slot holds its own copies of `id`
// and `on_choice`, so the caller's may go away.
QAction* add_item(QMenu* menu, const std::string& id, std::string_view label, bool enabled,
                  const MenuChoice& on_choice) {
  auto* action = new QAction(literal_menu_text(label), menu);
  action->setData(qt_text(id));
  action->setEnabled(enabled);
  QObject::connect(action, &QAction::triggered, action, [on_choice, id] { on_choice(id); });
  menu->addAction(action);
  return action;
}

// Before a shortcut is taken, the focus is asked whether it wants the key itself (a
// ShortcutOverride event it accepts). Left unanswered, the key goes to the menu.
class AcceleratorsFirst : public QObject {
 public:
  // As a child of the bar the filter is deleted with it, and Qt then stops calling it, so bar_
  // needs no null check.
  explicit AcceleratorsFirst(QMenuBar* bar) : QObject(bar), bar_(bar) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
    // An open menu and the other windows (the pickers) keep their own keys.
    if (QApplication::activePopupWidget() || QApplication::activeWindow() != bar_->window()) {
      return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is taken off because shortcuts are stored without it; a key on the number
    // pad would otherwise never match.
    const QKeySequence pressed(QKeyCombination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key())));
    if (is_field_key(pressed) || !is_accelerator(pressed)) return false;
    // Returning true keeps the event from the field, which therefore can't accept it; left
    // ignored, it tells Qt that nobody claimed the key, and the shortcut goes ahead.
    event->ignore();
    return true;
  }

 private:
  // The editing keys a field keeps even when an accelerator is bound to them. None of today's
  // accelerators is one of them: this guards accelerators added later.
  static bool is_field_key(const QKeySequence& pressed) {
    // A standard key can have several bindings on one platform, such as Ctrl+C and Ctrl+Insert for
    // copy, so each is compared.
    for (auto standard : {QKeySequence::Undo, QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste,
                          QKeySequence::SelectAll}) {
      for (const QKeySequence& binding : QKeySequence::keyBindings(standard)) {
        if (binding.matches(pressed) == QKeySequence::ExactMatch) return true;
      }
    }
    return false;
  }

  bool is_accelerator(const QKeySequence& pressed) const {
    // The search goes through all levels, so actions in submenus are found as well. A disabled
    // action is passed over, which leaves its key to the field.
    for (const QAction* action : bar_->findChildren<QAction*>()) {
      if (!action->isEnabled()) continue;
      for (const QKeySequence& shortcut : action->shortcuts()) {
        if (shortcut.matches(pressed) == QKeySequence::ExactMatch) return true;
      }
    }
    return false;
  }

  QMenuBar* bar_;
};

}  // namespace

void accelerators_before_fields(QMenuBar* bar) {
  // Installed on the application because the event is sent to the focused widget, where a filter
  // on the bar would not see it.
  qApp->installEventFilter(new AcceleratorsFirst(bar));
}

QString literal_menu_text(std::string_view text) {
  QString label = qt_text(text);
  // "Pads & Leads" becomes "Pads && Leads", which the menu draws with a single "&".
  label.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return label;
}

QtSubmenu::QtSubmenu(QMenu* menu, MenuChoice on_choice)
    : menu_(menu), on_choice_(std::move(on_choice)) {}

tl::expected<void, std::string> QtSubmenu::check_thread() const {
  // The pointer turns null when Qt deletes the menu, so this test must come before thread() is
  // called on it.
  if (!menu_) return tl::make_unexpected(std::string("the menu no longer exists"));
  if (QThread::currentThread() != menu_->thread()) {
    return tl::make_unexpected(std::string("the menu can be changed only on the main thread"));
  }
  return {};
}

tl::expected<bool, std::string> QtSubmenu::remove_at(std::size_t position) {
  if (auto ok = check_thread(); !ok) return tl::make_unexpected(ok.error());
  const QList<QAction*> actions = menu_->actions();
  // Separators count as positions. Past the end is `false` and not an error, so a caller can empty
  // the menu by removing position 0 until it gets `false`.
  if (position >= static_cast<std::size_t>(actions.size())) return false;
  QAction* action = actions.at(static_cast<qsizetype>(position));
  menu_->removeAction(action);
  // Removing alone would keep it alive; later, because it may be the item being chosen now.
  action->deleteLater();
  return true;
}

tl::expected<MenuItem, std::string> QtSubmenu::create_item(std::string id, std::string text,
                                                           bool enabled) {
  // Plain data with no Qt object behind it, so no thread check is needed yet.
  return MenuItem{MenuItem::Kind::Item, std::move(id), std::move(text), enabled};
}

tl::expected<MenuItem, std::string> QtSubmenu::create_separator() {
  return MenuItem{MenuItem::Kind::Separator, {}, {}, true};
}

tl::expected<void, std::string> QtSubmenu::append(const MenuItem& item) {
  if (auto ok = check_thread(); !ok) return ok;
  if (item.kind == MenuItem::Kind::Separator) {
    menu_->addSeparator();
  } else {
    add_item(menu_, item.id, item.text, item.enabled, on_choice_);
  }
  return {};
}

QMenuBar* build_menu_bar(AppHandle& app, MenuChoice on_choice) {
  auto* bar = new QMenuBar();
  for (const auto& submenu : shell::menu_bar()) {
    // This label is not escaped, so a "&" in it would mark a mnemonic, unlike in the labels of the
    // items below.
    QMenu* menu = bar->addMenu(qt_text(submenu.label));
    for (const auto& entry : submenu.entries) {
      switch (entry.kind) {
        case shell::MenuEntrySpec::Kind::Separator:
          menu->addSeparator();
          break;
        case shell::MenuEntrySpec::Kind::RecentSubmenu: {
          QMenu* recent = menu->addMenu(literal_menu_text(entry.label));
          // The registered object can outlive the bar; append() and remove_at() then return an
          // error, as its pointer to the menu is null.
          app.states().manage<RecentMenu>(
              std::make_shared<RecentMenu>(RecentMenu{std::make_shared<QtSubmenu>(recent, on_choice)}));
          break;
        }
        case shell::MenuEntrySpec::Kind::Item: {
          QAction* action = add_item(menu, entry.id, entry.label, true, on_choice);
          if (!entry.accelerator.empty()) {
            // PortableText reads names such as "Ctrl" the same way whatever the user's language.
            action->setShortcut(QKeySequence(qt_text(entry.accelerator), QKeySequence::PortableText));
          }
          break;
        }
      }
    }
  }
  return bar;
}

}  // namespace velmar::qtshell
