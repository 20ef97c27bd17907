// The X11 tray icon as a panel meets it: a StatusNotifierItem on a private
// session bus, with a watcher and host played by the test, and its menu
// read and clicked through dbusmenu.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "receiver/platform/x11/shell.hpp"
#include "tests/x11/fake_watcher.hpp"
#include "tests/x11/session_bus.hpp"
#include "tests/x11/tray_fixture.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

// A reply to a call on the item, or null with the error in `error`.
GVariant* call(GDBusConnection* connection, const std::string& service, const char* path,
               const char* interface, const char* method, GVariant* parameters,
               const char* reply_type, std::string* error = nullptr) {
  GError* failure = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(connection, service.c_str(), path, interface, method, parameters,
                                  reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &failure);
  if (failure != nullptr) {
    if (error) *error = failure->message;
    g_error_free(failure);
  }
  return reply;
}

struct MenuNode {
  int id = 0;
  std::string label, type, children_display, toggle_type;
  bool enabled = true;
  int toggle_state = -1;
  std::vector<MenuNode> children;
};

MenuNode parse_node(GVariant* node) {
  MenuNode out;
  GVariant* props = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(node, "(i@a{sv}av)", &out.id, &props, &children);
  const gchar* s = nullptr;
  if (g_variant_lookup(props, "label", "&s", &s)) out.label = s;
  if (g_variant_lookup(props, "type", "&s", &s)) out.type = s;
  if (g_variant_lookup(props, "children-display", "&s", &s)) out.children_display = s;
  if (g_variant_lookup(props, "toggle-type", "&s", &s)) out.toggle_type = s;
  gboolean enabled = TRUE;
  if (g_variant_lookup(props, "enabled", "b", &enabled)) out.enabled = enabled;
  gint32 state = -1;
  if (g_variant_lookup(props, "toggle-state", "i", &state)) out.toggle_state = state;
  g_variant_unref(props);
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    out.children.push_back(parse_node(child));
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  return out;
}

class TrayIconTest : public XvfbTest {
 protected:
  void SetUp() override {
    if (dbus_daemon_path().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    XvfbTest::SetUp();
    bus_ = std::make_unique<SessionBus>();
    client_ = bus_->connect();
  }
  void TearDown() override {
    icon_.reset();
    if (client_ != nullptr) g_object_unref(client_);
    bus_.reset();
    XvfbTest::TearDown();
  }

  MenuNode layout(const std::string& service, unsigned* revision = nullptr) {
    GVariant* reply =
        call(client_, service, "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    EXPECT_NE(reply, nullptr);
    if (reply == nullptr) return {};
    guint32 rev = 0;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &rev, &root);
    if (revision) *revision = rev;
    MenuNode node = parse_node(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return node;
  }

  void click(const std::string& service, int id) {
    GVariant* reply =
        call(client_, service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }

  std::unique_ptr<SessionBus> bus_;
  GDBusConnection* client_ = nullptr;
  std::unique_ptr<RunningTrayIcon> icon_;
};

// The watcher finds the item's object as soon as the item registers (the
// object is exported and the name owned first), and a host reads the
// properties a panel draws.
TEST_F(TrayIconTest, RegistersAnExportedItemWhosePropertiesAPanelReads) {
  FakeWatcher watcher(*bus_, true);
  TestMenu menu;
  icon_ = std::make_unique<RunningTrayIcon>(menu);
  auto registrations = watcher.wait_registrations(1);
  ASSERT_EQ(registrations.size(), 1u);
  const Registration& r = registrations[0];
  EXPECT_TRUE(std::regex_match(r.service, std::regex("org\\.kde\\.StatusNotifierItem-" +
                                                     std::to_string(::getpid()) + "-[0-9]+")))
      << r.service;
  EXPECT_EQ(r.id_then, "Corvane");

  GVariant* reply =
      call(client_, r.service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "GetAll",
           g_variant_new("(s)", "org.kde.StatusNotifierItem"), "(a{sv})");
  ASSERT_NE(reply, nullptr);
  GVariant* all = g_variant_get_child_value(reply, 0);
  auto text = [&](const char* name) {
    const gchar* s = nullptr;
    return g_variant_lookup(all, name, "&s", &s) ? std::string(s) : std::string("<absent>");
  };
  EXPECT_EQ(text("Category"), "ApplicationStatus");
  EXPECT_EQ(text("Id"), "Corvane");
  EXPECT_EQ(text("Title"), "Corvane tooltip");
  EXPECT_EQ(text("Status"), "Active");
  const gchar* menu_path = nullptr;
  ASSERT_TRUE(g_variant_lookup(all, "Menu", "&o", &menu_path));
  EXPECT_STREQ(menu_path, "/MenuBar");
  gboolean is_menu = TRUE;
  ASSERT_TRUE(g_variant_lookup(all, "ItemIsMenu", "b", &is_menu));
  EXPECT_FALSE(is_menu);
  // The icon: one 64 x 64 ARGB picture in network byte order.
  GVariant* pixmaps = g_variant_lookup_value(all, "IconPixmap", G_VARIANT_TYPE("a(iiay)"));
  ASSERT_NE(pixmaps, nullptr);
  ASSERT_EQ(g_variant_n_children(pixmaps), 1u);
  gint32 w = 0, h = 0;
  GVariant* bytes = nullptr;
  g_variant_get_child(pixmaps, 0, "(ii@ay)", &w, &h, &bytes);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 64);
  gsize size = 0;
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  ASSERT_EQ(size, 64u * 64u * 4u);
  const ui::RgbaImage& image = menu.image;
  const std::size_t at = (20 * 64 + 30) * 4;  // a pixel of the arrow
  EXPECT_EQ(argb[at + 0], image.pixels[at + 3]);
  EXPECT_EQ(argb[at + 1], image.pixels[at + 0]);
  EXPECT_EQ(argb[at + 2], image.pixels[at + 1]);
  EXPECT_EQ(argb[at + 3], image.pixels[at + 2]);
  GVariant* tooltip = g_variant_lookup_value(all, "ToolTip", G_VARIANT_TYPE("(sa(iiay)ss)"));
  ASSERT_NE(tooltip, nullptr);
  const gchar* tip_title = nullptr;
  g_variant_get_child(tooltip, 2, "&s", &tip_title);
  EXPECT_STREQ(tip_title, "Corvane tooltip");
  g_variant_unref(tooltip);
  g_variant_unref(bytes);
  g_variant_unref(pixmaps);
  g_variant_unref(all);
  g_variant_unref(reply);
}

// A click on the icon runs the menu's default item, on the tray thread; a
// host that asks for the context menu gets the receiver's own popup.
TEST_F(TrayIconTest, ActivateRunsTheDefaultItemAndContextMenuShowsTheMenu) {
  FakeWatcher watcher(*bus_, true);
  TestMenu menu;
  icon_ = std::make_unique<RunningTrayIcon>(menu);
  auto registrations = watcher.wait_registrations(1);
  ASSERT_EQ(registrations.size(), 1u);
  const std::string service = registrations[0].service;

  GVariant* reply = call(client_, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                         "Activate", g_variant_new("(ii)", 5, 5), nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  ASSERT_TRUE(menu.wait_runs("Show", 1));
  EXPECT_EQ(menu.thread_of("Show"), icon_->thread_id());

  reply = call(client_, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu",
               g_variant_new("(ii)", 100, 120), nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  const auto popup = wait_for_window(display(), "Tray menu");
  ASSERT_TRUE(popup.has_value());
  EXPECT_EQ(popup->x, 101);  // beside the point, so its release chooses nothing
  EXPECT_EQ(popup->y, 121);
  // The items, in the menu's colours: light text on the dark card.
  const Picture shown = wait_painted(display(), *popup);
  int light = 0;
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) light += shown.at(x, y)[0] > 200 ? 1 : 0;
  }
  EXPECT_GT(light, 50);
  save_screenshot(display(), *popup, "tray_context_menu.png");
  // From the keyboard: the second item, chosen with Enter.
  run_tool(display(), CORVANE_XDOTOOL, {"key", "Down", "Down", "Return"});
  ASSERT_TRUE(menu.wait_runs("LAN Discovery", 1));
  EXPECT_EQ(menu.runs("Show"), 1);
}

// The menu through dbusmenu: the tree a host draws, clicks that run the
// items, a rebuild announced with a new revision, and ids that keep their
// meaning across rebuilds (a click on a removed item runs nothing).
TEST_F(TrayIconTest, MenuIsReadAndDrivenThroughDbusmenu) {
  FakeWatcher watcher(*bus_, true);
  TestMenu menu;
  icon_ = std::make_unique<RunningTrayIcon>(menu);
  auto registrations = watcher.wait_registrations(1);
  ASSERT_EQ(registrations.size(), 1u);
  const std::string service = registrations[0].service;

  unsigned first_revision = 0;
  MenuNode root = layout(service, &first_revision);
  ASSERT_EQ(root.children.size(), 6u);
  EXPECT_EQ(root.children[0].label, "Show");
  EXPECT_EQ(root.children[1].label, "LAN Discovery");
  EXPECT_EQ(root.children[1].toggle_type, "checkmark");
  EXPECT_EQ(root.children[1].toggle_state, 1);
  const MenuNode& devices = root.children[2];
  EXPECT_EQ(devices.children_display, "submenu");
  ASSERT_EQ(devices.children.size(), 4u);                  // two devices, a separator, Revoke All
  EXPECT_EQ(devices.children[0].label, "my__phone (a1)");  // "_" is not a mnemonic
  EXPECT_EQ(devices.children[2].type, "separator");
  EXPECT_EQ(devices.children[3].label, "Revoke All");
  const MenuNode& updates = root.children[3];
  ASSERT_EQ(updates.children.size(), 2u);
  EXPECT_FALSE(updates.children[0].enabled);
  EXPECT_EQ(root.children[4].type, "separator");
  EXPECT_EQ(root.children[5].label, "Quit");

  // Revoke the first device through its submenu.
  const int revoke_first = devices.children[0].children.at(0).id;
  const int revoke_all = devices.children[3].id;
  click(service, revoke_first);
  ASSERT_TRUE(menu.wait_runs("Revoke a1", 1));
  // A disabled item runs nothing.
  click(service, updates.children[0].id);

  // The menu changed: the host hears of it, and the new layout lacks the
  // device while Revoke All keeps its id.
  std::atomic<unsigned> announced{0};
  const guint subscription = g_dbus_connection_signal_subscribe(
      client_, nullptr, "com.canonical.dbusmenu", "LayoutUpdated", "/MenuBar", nullptr,
      G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
         gpointer data) {
        guint32 revision = 0;
        gint32 parent = 0;
        g_variant_get(params, "(ui)", &revision, &parent);
        static_cast<std::atomic<unsigned>*>(data)->store(revision);
      },
      &announced, nullptr);
  icon_->icon().update_menu();
  GMainContext* context = g_main_context_default();
  for (int i = 0; i < 250 && announced == 0; ++i) {
    while (g_main_context_iteration(context, FALSE)) {
    }
    std::this_thread::sleep_for(20ms);
  }
  g_dbus_connection_signal_unsubscribe(client_, subscription);
  EXPECT_GT(announced.load(), first_revision);
  unsigned second_revision = 0;
  MenuNode after = layout(service, &second_revision);
  EXPECT_GE(second_revision, announced.load());
  const MenuNode& devices_after = after.children.at(2);
  ASSERT_EQ(devices_after.children.size(), 3u);
  EXPECT_EQ(devices_after.children[0].label, "tablet (b2)");
  EXPECT_EQ(devices_after.children[2].id, revoke_all);

  click(service, revoke_first);  // gone: nothing runs
  click(service, after.children[5].id);
  ASSERT_TRUE(menu.wait_runs("Quit", 1));
  EXPECT_EQ(menu.runs("Revoke a1"), 1);
  EXPECT_EQ(menu.runs("Current"), 0);
}

// The item registers when a watcher appears after it, and again when the
// watcher (the panel) restarts.
TEST_F(TrayIconTest, RegistersWithEachWatcherThatAppears) {
  TestMenu menu;
  icon_ = std::make_unique<RunningTrayIcon>(menu);
  std::this_thread::sleep_for(200ms);
  std::string service;
  {
    FakeWatcher first(*bus_, true);
    auto registrations = first.wait_registrations(1);
    ASSERT_EQ(registrations.size(), 1u);
    service = registrations[0].service;
  }
  FakeWatcher second(*bus_, true);
  auto registrations = second.wait_registrations(1);
  ASSERT_EQ(registrations.size(), 1u);
  EXPECT_EQ(registrations[0].service, service);
  EXPECT_EQ(registrations[0].id_then, "Corvane");
}

}  // namespace
}  // namespace corvane::testing::x11
