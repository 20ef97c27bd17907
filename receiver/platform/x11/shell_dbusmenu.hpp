#pragma once
// The tray menu exported as com.canonical.dbusmenu, the menu protocol of
// StatusNotifierItem hosts. The host reads the layout (GetLayout) and sends
// the user's clicks back (Event "clicked"); the menu is built afresh from
// the core each time the host is about to show it, and on update().
//
// Item ids stay the same across builds for the same place in the menu (the
// path of texts from the top), so that a click the host sends for an item
// of an older layout runs that item or, if it is gone, nothing: never the
// item that took its place.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "receiver/ui/menu_model.hpp"

namespace corvane::platform::x11 {

inline constexpr const char* DBUSMENU_PATH = "/MenuBar";

// The menu as dbusmenu items: ids, properties and the layout variant.
class DbusMenuTree {
 public:
  // Replaces the menu; true when the layout the host sees changed.
  bool set(ui::Menu menu);
  // (ia{sv}av) of `parent` down `depth` levels (-1: all), with the
  // properties named (all when empty); a floating reference, null for an
  // unknown id.
  GVariant* layout(int parent, int depth, const std::vector<std::string>& names) const;
  // a{sv} of one item; null for an unknown id.
  GVariant* properties(int id, const std::vector<std::string>& names) const;
  // The item with `id` in the current build; null for the root, an unknown
  // id or a separator.
  const ui::MenuItem* item(int id) const;
  const ui::Menu& menu() const { return _menu; }

 private:
  struct Node {
    const ui::MenuItem* item = nullptr;  // null: the root
    std::vector<int> children;
  };
  void _add(const ui::Menu& menu, int parent, const std::string& path);

  ui::Menu _menu;
  std::map<int, Node> _nodes;
  std::map<std::string, int> _ids;  // path of texts -> id, kept across builds
  int _next_id = 1;
  std::string _signature;
};

// The exported object at DBUSMENU_PATH on a connection, for the thread
// whose main context is the thread default when it is made; its methods
// and the item actions run there.
class DbusMenu {
 public:
  DbusMenu(GDBusConnection* connection, std::function<ui::Menu()> build);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  // Builds the menu again; the host is told when its layout changed.
  void update();
  // The menu as last built.
  const ui::Menu& current() const { return _tree.menu(); }

 private:
  static void _method_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                           GVariant*, GDBusMethodInvocation*, void*);
  static GVariant* _get_property(GDBusConnection*, const char*, const char*, const char*,
                                 const char*, GError**, void*);
  bool _rebuild();
  void _clicked(int id);

  GDBusConnection* _connection;
  std::function<ui::Menu()> _build;
  DbusMenuTree _tree;
  unsigned _revision = 1;
  unsigned _registration = 0;
};

}  // namespace corvane::platform::x11
