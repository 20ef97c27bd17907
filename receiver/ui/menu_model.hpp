#pragma once
// The tray icon's popup menu as plain data: a tree of items the core builds
// afresh each time the menu opens, and the shell turns into a native menu.
#include <functional>
#include <string>
#include <vector>

namespace corvane::ui {

enum class MenuItemKind {
  item,       // a command: choosing it runs `action`
  submenu,    // opens `children`; has no action of its own
  separator,  // a line; text, flags and action are ignored
};

struct MenuItem {
  std::string text;  // UTF-8, shown as it stands (no accelerator markup)
  MenuItemKind kind = MenuItemKind::item;
  bool enabled = true;      // false: shown greyed, cannot be chosen
  bool ticked = false;      // a check mark before the text
  bool is_default = false;  // shown bold; clicking the icon itself runs it
  // Run on the tray thread when the item is chosen; may be empty.
  std::function<void()> action;
  std::vector<MenuItem> children;  // the submenu's items (kind == submenu)
};

using Menu = std::vector<MenuItem>;

inline MenuItem separator_item() {
  MenuItem item;
  item.kind = MenuItemKind::separator;
  return item;
}

}  // namespace corvane::ui
