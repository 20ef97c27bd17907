#pragma once
// The tray's menu model as a native popup menu, and the native menu read
// back from the system.
#include <functional>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "receiver/platform/win32/windows.hpp"
#include "receiver/ui/menu_model.hpp"

namespace corvane::platform::win32 {

// A popup menu built from a model: one command number per item (from 1, in
// the order met depth-first), submenus as MF_POPUP items, MF_GRAYED,
// MF_CHECKED and the default item (SetMenuDefaultItem, in whichever menu
// holds it). Texts are shown as they stand: an "&" is not an accelerator.
class NativeMenu {
 public:
  explicit NativeMenu(const ui::Menu& model);
  ~NativeMenu();
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;

  HMENU handle() const { return _menu; }
  // The action of the command `id` (as TrackPopupMenuEx returns it); empty
  // for 0, an unknown number or an item without an action.
  std::function<void()> action(UINT id) const;

 private:
  void append(HMENU menu, const ui::Menu& items);

  HMENU _menu = nullptr;
  std::vector<std::function<void()>> _actions;  // command id - 1
};

// The menu as the system holds it (GetMenuItemInfoW): an array of
// {"text", "kind" ("item", "submenu", "separator"), "enabled", "ticked",
// "default", "children" (submenus)}, texts as shown.
Json read_back_menu(HMENU menu);

// The first enabled default item's action, depth-first; empty if none.
std::function<void()> default_action(const ui::Menu& model);

}  // namespace corvane::platform::win32
