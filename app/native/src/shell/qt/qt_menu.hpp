#pragma once
// The native menu bar built from the shell core's description, and "Open recent" as the
// submenu the settings rebuild.

#include <functional>
#include <string>
#include <string_view>

#include <QPointer>

#include "app_handle.hpp"

class QMenu;
class QMenuBar;

namespace velmar::qtshell {

using MenuChoice = std::function<void(std::string_view id)>;

// A QMenu behind the Submenu interface. Changed on the GUI thread only; an item's id rides on
// its action, and choosing it calls `on_choice` with that id.
class QtSubmenu : public Submenu {
 public:
  QtSubmenu(QMenu* menu, MenuChoice on_choice);

  tl::expected<bool, std::string> remove_at(std::size_t position) override;
  tl::expected<MenuItem, std::string> create_item(std::string id, std::string text,
                                                  bool enabled) override;
  tl::expected<MenuItem, std::string> create_separator() override;
  tl::expected<void, std::string> append(const MenuItem& item) override;

 private:
  tl::expected<void, std::string> check_thread() const;

  QPointer<QMenu> menu_;
  MenuChoice on_choice_;
};

// File, View and Help with their accelerators; registers "Open recent" as RecentMenu in `app`.
// The bar has no parent yet; the window takes it.
QMenuBar* build_menu_bar(AppHandle& app, MenuChoice on_choice);

// A label as a menu shows it literally: "&" would otherwise mark a mnemonic.
QString literal_menu_text(std::string_view text);

// A text field in the web view claims some accelerators as its own editing keys (on X11
// Ctrl+Shift+A is "deselect"), and the menu never sees them. From then on every enabled
// accelerator of `bar` acts in the bar's window whatever has the focus, except the editing keys
// a field keeps: undo, cut, copy, paste and select all.
void accelerators_before_fields(QMenuBar* bar);

}  // namespace velmar::qtshell
