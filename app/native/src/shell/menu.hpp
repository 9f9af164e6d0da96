#pragma once
// The native menu bar as data, and what a chosen menu item does.

#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"

namespace velmar::shell {

struct MenuEntrySpec {
  enum class Kind { Item, Separator, RecentSubmenu } kind;
  std::string id;
  std::string label;
  // Qt key text, e.g. "Ctrl+N", "Ctrl+,", "F1"; empty = none.
  std::string accelerator;
};

struct SubmenuSpec {
  std::string label;
  std::vector<MenuEntrySpec> entries;
};

// File, View, Help; "Open recent" as RecentSubmenu (label "Open recent", no id).
const std::vector<SubmenuSpec>& menu_bar();

// Acts on the id of a chosen menu item (mouse or accelerator), on the main thread.
void handle_menu_event(AppHandle& app, std::string_view id);

}  // namespace velmar::shell
