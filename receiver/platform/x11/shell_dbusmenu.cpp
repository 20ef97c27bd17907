#include "receiver/platform/x11/shell_dbusmenu.hpp"

#include <algorithm>
#include <exception>
#include <utility>

#include "receiver/log.hpp"

namespace corvane::platform::x11 {
namespace {

log::Logger logger() { return log::get("receiver.platform.x11.shell"); }

constexpr const char* INTERFACE = "com.canonical.dbusmenu";
constexpr unsigned PROTOCOL_VERSION = 3;

constexpr const char* INTROSPECTION = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
  </interface>
</node>)xml";

// dbusmenu reads "_" as the mark of a mnemonic; a text shows as it stands.
std::string label_of(const std::string& text) {
  std::string out;
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// The item's properties; only those that differ from dbusmenu's defaults.
GVariant* item_properties(const ui::MenuItem* item, const std::vector<std::string>& names) {
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
  auto add = [&](const char* name, GVariant* value) {
    if (wanted(names, name)) {
      g_variant_builder_add(&props, "{sv}", name, value);
    } else {
      g_variant_unref(g_variant_ref_sink(value));
    }
  };
  if (item == nullptr) {
    add("children-display", g_variant_new_string("submenu"));
  } else if (item->kind == ui::MenuItemKind::separator) {
    add("type", g_variant_new_string("separator"));
  } else {
    add("label", g_variant_new_string(label_of(item->text).c_str()));
    if (!item->enabled) add("enabled", g_variant_new_boolean(FALSE));
    if (item->kind == ui::MenuItemKind::submenu) {
      add("children-display", g_variant_new_string("submenu"));
    }
    if (item->ticked) {
      add("toggle-type", g_variant_new_string("checkmark"));
      add("toggle-state", g_variant_new_int32(1));
    }
  }
  return g_variant_builder_end(&props);
}

void return_error(GDBusMethodInvocation* invocation, const char* message) {
  g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error", message);
}

}  // namespace

bool DbusMenuTree::set(ui::Menu menu) {
  _menu = std::move(menu);
  _nodes.clear();
  _nodes[0] = Node{};
  _add(_menu, 0, "");
  GVariant* all = layout(0, -1, {});
  gchar* text = g_variant_print(all, FALSE);
  g_variant_unref(g_variant_ref_sink(all));
  std::string signature = text;
  g_free(text);
  const bool changed = signature != _signature;
  _signature = std::move(signature);
  return changed;
}

void DbusMenuTree::_add(const ui::Menu& menu, int parent, const std::string& path) {
  std::map<std::string, int> seen;  // the same text twice among siblings
  for (const ui::MenuItem& item : menu) {
    const std::string text =
        item.kind == ui::MenuItemKind::separator ? std::string("\x1e-") : item.text;
    std::string key = path;
    key += '\x1f';
    key += text;
    key += '\x1d';
    key += std::to_string(seen[text]++);
    auto [found, added] = _ids.try_emplace(key, _next_id);
    if (added) ++_next_id;
    const int id = found->second;
    _nodes[id] = Node{&item, {}};
    _nodes[parent].children.push_back(id);
    if (item.kind == ui::MenuItemKind::submenu) _add(item.children, id, key);
  }
}

GVariant* DbusMenuTree::layout(int parent, int depth, const std::vector<std::string>& names) const {
  auto node = _nodes.find(parent);
  if (node == _nodes.end()) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  if (depth != 0) {
    for (int child : node->second.children) {
      g_variant_builder_add(&children, "v", layout(child, depth < 0 ? -1 : depth - 1, names));
    }
  }
  return g_variant_new("(i@a{sv}av)", parent, item_properties(node->second.item, names), &children);
}

GVariant* DbusMenuTree::properties(int id, const std::vector<std::string>& names) const {
  auto node = _nodes.find(id);
  if (node == _nodes.end()) return nullptr;
  return item_properties(node->second.item, names);
}

const ui::MenuItem* DbusMenuTree::item(int id) const {
  auto node = _nodes.find(id);
  if (node == _nodes.end() || node->second.item == nullptr) return nullptr;
  if (node->second.item->kind == ui::MenuItemKind::separator) return nullptr;
  return node->second.item;
}

DbusMenu::DbusMenu(GDBusConnection* connection, std::function<ui::Menu()> build)
    : _connection(connection), _build(std::move(build)) {
  _rebuild();
  GError* error = nullptr;
  GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(INTROSPECTION, &error);
  static const GDBusInterfaceVTable vtable = {
      &DbusMenu::_method_call, &DbusMenu::_get_property, nullptr, {}};
  _registration = g_dbus_connection_register_object(
      _connection, DBUSMENU_PATH, g_dbus_node_info_lookup_interface(info, INTERFACE), &vtable, this,
      nullptr, &error);
  g_dbus_node_info_unref(info);
  if (_registration == 0) {
    logger()->warn("Cannot export the tray menu: {}", error ? error->message : "?");
    g_clear_error(&error);
  }
}

DbusMenu::~DbusMenu() {
  if (_registration != 0) g_dbus_connection_unregister_object(_connection, _registration);
}

void DbusMenu::update() {
  if (!_rebuild()) return;
  g_dbus_connection_emit_signal(_connection, nullptr, DBUSMENU_PATH, INTERFACE, "LayoutUpdated",
                                g_variant_new("(ui)", _revision, 0), nullptr);
}

bool DbusMenu::_rebuild() {
  ui::Menu menu;
  try {
    if (_build) menu = _build();
  } catch (const std::exception& e) {
    logger()->error("Building the tray menu failed: {}", log::safe(e.what()));
    return false;
  }
  if (!_tree.set(std::move(menu))) return false;
  ++_revision;
  return true;
}

void DbusMenu::_clicked(int id) {
  const ui::MenuItem* item = _tree.item(id);
  if (item == nullptr || item->kind != ui::MenuItemKind::item || !item->enabled || !item->action) {
    return;
  }
  // A copy: the action may rebuild the menu, and with it the item.
  auto action = item->action;
  try {
    action();
  } catch (const std::exception& e) {
    logger()->error("Tray menu action failed: {}", log::safe(e.what()));
  }
}

void DbusMenu::_method_call(GDBusConnection*, const char*, const char*, const char*,
                            const char* method, GVariant* parameters,
                            GDBusMethodInvocation* invocation, void* data) {
  auto* self = static_cast<DbusMenu*>(data);
  const std::string name = method;
  if (name == "GetLayout") {
    gint32 parent = 0;
    gint32 depth = -1;
    const gchar** names_in = nullptr;
    g_variant_get(parameters, "(ii^a&s)", &parent, &depth, &names_in);
    std::vector<std::string> names;
    for (const gchar** n = names_in; n && *n; ++n) names.emplace_back(*n);
    g_free(static_cast<gpointer>(names_in));
    if (parent == 0) self->_rebuild();  // the host opens the menu: fresh state
    GVariant* layout = self->_tree.layout(parent, depth, names);
    if (layout == nullptr) return return_error(invocation, "Unknown id");
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(u@(ia{sv}av))", self->_revision, layout));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    const gchar** names_in = nullptr;
    g_variant_get(parameters, "(ai^a&s)", &ids, &names_in);
    std::vector<std::string> names;
    for (const gchar** n = names_in; n && *n; ++n) names.emplace_back(*n);
    g_free(static_cast<gpointer>(names_in));
    GVariantBuilder out;
    g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      if (GVariant* props = self->_tree.properties(id, names)) {
        g_variant_builder_add(&out, "(i@a{sv})", id, props);
      }
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* prop = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &prop);
    GVariant* props = self->_tree.properties(id, {prop});
    GVariant* value = props ? g_variant_lookup_value(props, prop, nullptr) : nullptr;
    if (props) g_variant_unref(g_variant_ref_sink(props));
    if (value == nullptr) return return_error(invocation, "Unknown id or property");
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    const bool clicked = std::string(event) == "clicked";
    // Answered first: the action may take a while (a question to the user).
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) self->_clicked(id);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    std::vector<int> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (self->_tree.item(id) == nullptr) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string(event) == "clicked") {
        clicked.push_back(id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (int each : clicked) self->_clicked(each);
  } else if (name == "AboutToShow") {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    const bool changed = id == 0 && self->_rebuild();
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", changed));
  } else if (name == "AboutToShowGroup") {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    gint32 id = 0;
    bool root = false;
    while (g_variant_iter_next(ids, "i", &id)) root = root || id == 0;
    g_variant_iter_free(ids);
    GVariantBuilder updates;
    g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
    if (root && self->_rebuild()) g_variant_builder_add(&updates, "i", 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, nullptr));
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method");
  }
}

GVariant* DbusMenu::_get_property(GDBusConnection*, const char*, const char*, const char*,
                                  const char* property, GError**, void*) {
  const std::string name = property;
  if (name == "Version") return g_variant_new_uint32(PROTOCOL_VERSION);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

}  // namespace corvane::platform::x11
