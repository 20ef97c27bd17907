#pragma once
// The tray menu drawn by the receiver itself, for a click on the XEmbed
// icon and for hosts that ask the StatusNotifierItem to show its menu
// (ContextMenu): a column of items at the pointer, submenus beside their
// item, the pointer grabbed so that a click elsewhere or Esc closes it, and
// the keyboard too (arrows, Enter, Space).
//
// One connection of its own, used on the tray thread; the owner calls
// pump() whenever fd() is readable.
#include <memory>
#include <vector>

#include "receiver/platform/x11/connection.hpp"
#include "receiver/ui/menu_model.hpp"

namespace corvane::platform::x11 {

class PopupMenu {
 public:
  // Opens the display; PlatformError when it cannot.
  PopupMenu();
  ~PopupMenu();
  PopupMenu(const PopupMenu&) = delete;
  PopupMenu& operator=(const PopupMenu&) = delete;

  // Shows `menu` with its top left corner at (x, y), kept on the screen;
  // replaces one that is open. An item's action runs (on this thread) once
  // the menu has closed.
  void show(ui::Menu menu, int x, int y);
  void close();
  int fd() const;
  void pump();

 private:
  struct Level;
  struct Renderer;
  void _open_level(const ui::Menu* items, int x, int y);
  void _draw(Level& level);
  void _press(int x_root, int y_root);
  void _motion(int x_root, int y_root);
  void _key(unsigned long key);
  void _choose(const ui::MenuItem& item);
  Level* _level_at(int x_root, int y_root, int* row);

  DisplayHandle _display;
  std::unique_ptr<Renderer> _renderer;
  ui::Menu _menu;
  std::vector<std::unique_ptr<Level>> _levels;
  // The button that opened the menu is let go without choosing: an item
  // runs on a release only after the pointer moved or pressed on the menu.
  bool _armed = false;
};

}  // namespace corvane::platform::x11
