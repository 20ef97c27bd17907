// Tray mode of the real receiver on an X11 desktop: its icon on the
// session bus and its window on the screen, one receiver per user, and the
// ordered end from the menu and from a signal; without a display it says
// it needs one.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include <gio/gio.h>

#include "tests/support/e2e.hpp"
#include "tests/x11/fake_watcher.hpp"
#include "tests/x11/session_bus.hpp"
#include "tests/x11/tray_fixture.hpp"
#include "tests/x11/x11_fixture.hpp"

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

// The id of the top-level item labelled `label` in the item's dbusmenu.
int menu_id(GDBusConnection* connection, const std::string& service, const std::string& label) {
  GVariant* reply = g_dbus_connection_call_sync(
      connection, service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
      g_variant_new("(ii@as)", 0, 1, g_variant_new_strv(nullptr, 0)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  if (reply == nullptr) return -1;
  int found = -1;
  GVariant* root = g_variant_get_child_value(reply, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(item, 0, "i", &id);
    props = g_variant_get_child_value(item, 1);
    const gchar* text = nullptr;
    if (g_variant_lookup(props, "label", "&s", &text) && label == text) found = id;
    g_variant_unref(props);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(reply);
  return found;
}

class X11TrayModeTest : public XvfbTest {
 protected:
  ProcessOptions options(const std::string& bus_address) {
    ProcessOptions o;
    o.args = {};
    o.env["CORVANE_PLATFORM"] = "x11";
    o.env["DISPLAY"] = display();
    o.env["DBUS_SESSION_BUS_ADDRESS"] = bus_address;
    o.env["HOME"] = home_.path().string();
    o.env["XDG_CONFIG_HOME"] = std::nullopt;
    return o;
  }
  TempDir home_;
};

// The panel shows the icon, the window shows at start; closing the window
// hides it, a second start brings it back and ends; Quit in the menu ends
// the receiver in order.
TEST_F(X11TrayModeTest, IconWindowSecondStartAndQuitFromTheMenu) {
  if (dbus_daemon_path().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
  SessionBus bus;
  FakeWatcher watcher(bus, true);
  ReceiverProcess receiver(options(bus.address()));
  const auto registrations = watcher.wait_registrations(1, 10s);
  ASSERT_EQ(registrations.size(), 1u) << receiver.stderr_text();
  const auto window = wait_for_window(display(), "Corvane");
  ASSERT_TRUE(window.has_value()) << receiver.stderr_text();
  const auto qr = decode_qr(wait_painted(display(), *window));
  ASSERT_EQ(qr.size(), 1u);
  EXPECT_EQ(qr[0].find("http://"), 0u) << qr[0];
  save_screenshot(display(), *window, "tray_mode_window.png");

  // The receiver's own menu, as a host that calls ContextMenu shows it;
  // Esc closes it.
  GDBusConnection* host = bus.connect();
  GVariant* shown = g_dbus_connection_call_sync(
      host, registrations[0].service.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
      "ContextMenu", g_variant_new("(ii)", 40, 40), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  ASSERT_NE(shown, nullptr);
  g_variant_unref(shown);
  g_object_unref(host);
  const auto menu = wait_for_window(display(), "Tray menu");
  ASSERT_TRUE(menu.has_value());
  wait_painted(display(), *menu);
  save_screenshot(display(), *menu, "tray_mode_menu.png");
  run_tool(display(), CORVANE_XDOTOOL, {"key", "Escape"});
  EXPECT_TRUE(wait_for_windows(display(), "Tray menu", 1, 500ms).empty());

  run_tool(display(), CORVANE_XDOTOOL, {"key", "Escape"});
  for (int i = 0; i < 100 && viewable(display(), window->id); ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(viewable(display(), window->id));

  ProcessOptions again = options(bus.address());
  again.data_root = receiver.data_root();
  again.env["CORVANE_PORT"] = std::to_string(free_port());
  {
    ReceiverProcess second(again, /*wait_listening=*/false);
    EXPECT_EQ(second.wait_exit(10s), 0) << second.stderr_text();
  }
  EXPECT_TRUE(wait_for_window(display(), "Corvane").has_value());
  EXPECT_EQ(watcher.wait_registrations(2, 500ms).size(), 1u) << "one icon only";

  GDBusConnection* client = bus.connect();
  const int quit = menu_id(client, registrations[0].service, "Quit");
  ASSERT_GT(quit, 0);
  GVariant* reply = g_dbus_connection_call_sync(
      client, registrations[0].service.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
      g_variant_new("(isvu)", quit, "clicked", g_variant_new_int32(0), 0u), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  g_object_unref(client);
  EXPECT_EQ(receiver.wait_exit(10s), 0);
  const std::string log = receiver.stderr_text();
  const auto quitting = log.find("Quitting");
  ASSERT_NE(quitting, std::string::npos) << log;
  EXPECT_LT(log.find("Discovery server stopped", quitting), log.find("Server stopped", quitting));
  EXPECT_FALSE(port_accepts(receiver.port()));
}

// SIGINT and SIGTERM end tray mode as Quit does, also with the icon in the
// system tray fallback and no bus at all.
TEST_F(X11TrayModeTest, SignalsEndTrayModeInOrder) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    ReceiverProcess receiver(options("unix:path=/nonexistent/corvane-test-bus"));
    ASSERT_TRUE(wait_for_window(display(), "Corvane").has_value()) << receiver.stderr_text();
    ASSERT_TRUE(receiver.wait_for_log("shows no tray icon")) << receiver.stderr_text();
    receiver.send_signal(signal);
    EXPECT_EQ(receiver.wait_exit(10s), 0) << receiver.stderr_text();
    const std::string log = receiver.stderr_text();
    const auto quitting = log.find("Quitting");
    ASSERT_NE(quitting, std::string::npos) << log;
    EXPECT_NE(log.find("Server stopped", quitting), std::string::npos) << log;
  }
}

// Without a display tray mode cannot show anything: it says why and ends
// with a failure status, whichever way the platform was chosen.
TEST(X11TrayModeWithoutDisplay, SaysItNeedsADesktopAndFails) {
  struct Case {
    std::optional<std::string> platform;
    const char* says;
  };
  for (const Case& c : {Case{std::nullopt, "Tray mode needs a desktop shell"},
                        Case{std::string("x11"), "DISPLAY is not set"}}) {
    SCOPED_TRACE(c.platform.value_or("unset"));
    ProcessOptions o;
    o.args = {};
    o.env["CORVANE_PLATFORM"] = c.platform;
    o.env["DISPLAY"] = std::nullopt;
    ReceiverProcess receiver(o, /*wait_listening=*/false);
    const auto status = receiver.wait_exit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(*status, 0);
    EXPECT_NE(receiver.stderr_text().find(c.says), std::string::npos) << receiver.stderr_text();
  }
}

}  // namespace
}  // namespace corvane::testing::x11
