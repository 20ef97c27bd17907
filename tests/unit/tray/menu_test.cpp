#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "receiver/apps/manager.hpp"
#include "receiver/clipboard/settings.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/tray/menu.hpp"
#include "receiver/tray/status_window.hpp"
#include "receiver/tray/tray_menu.hpp"
#include "receiver/updater/manager.hpp"
#include "tests/unit/tray/fake_shell.hpp"
#include "tests/unit/updater/fakes.hpp"

namespace corvane::tray {
namespace {

namespace fs = std::filesystem;
namespace ut = updater::testing;

// The menu as "text[flags]" lines, submenus indented, so a whole tree
// compares at once. Flags: d disabled, t ticked, * default, > submenu.
void flatten(const Menu& menu, const std::string& indent, std::vector<std::string>& out) {
  for (const auto& item : menu) {
    if (item.kind == MenuItemKind::separator) {
      out.push_back(indent + "---");
      continue;
    }
    std::string flags;
    if (!item.enabled) flags += "d";
    if (item.ticked) flags += "t";
    if (item.is_default) flags += "*";
    if (item.kind == MenuItemKind::submenu) flags += ">";
    out.push_back(indent + item.text + (flags.empty() ? "" : "[" + flags + "]"));
    flatten(item.children, indent + "  ", out);
  }
}
std::vector<std::string> lines(const Menu& menu) {
  std::vector<std::string> out;
  flatten(menu, "", out);
  return out;
}

const MenuItem* find(const Menu& menu, const std::vector<std::string>& path) {
  const Menu* level = &menu;
  const MenuItem* found = nullptr;
  for (const auto& text : path) {
    found = nullptr;
    for (const auto& item : *level)
      if (item.text == text) found = &item;
    if (!found) return nullptr;
    level = &found->children;
  }
  return found;
}

void choose(const Menu& menu, const std::vector<std::string>& path) {
  const MenuItem* item = find(menu, path);
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(item->enabled);
  ASSERT_TRUE(item->action);
  item->action();
}

TEST(TrayMenuItems, WholeMenuWithNothingKnown) {
  MenuState state;
  state.discovery_enabled = true;
  EXPECT_EQ(lines(build_tray_menu(state, {})),
            (std::vector<std::string>{"Show[*]", "LAN Discovery[t]", "Trusted Devices[>]",
                                      "  No trusted devices[d]", "App Launcher[>]",
                                      "  No apps configured[d]", "Updates[>]",
                                      "  Current: v0.2.46[d]", "  Check for Updates", "Quit"}));
}

TEST(TrayMenuItems, DevicesAppsAndUpdateAreListedWithBoundIds) {
  MenuState state;
  state.devices = {{.device_id = "a1b2c3d4e5f6", .name = "Phone"},
                   {.device_id = "0f0f0f0f0f0f", .name = "Tablet"}};
  state.apps = {{.id = "app1", .name = "Notes", .icon = "\U0001f4dd"}};
  state.latest = updater::UpdateInfo{"0.3.0", false, nullptr};
  std::vector<std::string> revoked, launched;
  MenuActions actions;
  actions.revoke = [&](const std::string& id) { revoked.push_back(id); };
  actions.launch = [&](const std::string& id) { launched.push_back(id); };
  const Menu menu = build_tray_menu(state, actions);
  EXPECT_EQ(lines(menu),
            (std::vector<std::string>{
                "Show[*]", "LAN Discovery", "Trusted Devices[>]", "  Phone (a1b2c3d4e5f6)[>]",
                "    Revoke", "  Tablet (0f0f0f0f0f0f)[>]", "    Revoke", "  ---", "  Revoke All",
                "App Launcher[>]", "  \U0001f4dd Notes", "Updates[>]", "  Update to v0.3.0[d]",
                "  Install Update", "Quit"}));
  choose(menu, {"Trusted Devices", "Tablet (0f0f0f0f0f0f)", "Revoke"});
  choose(menu, {"App Launcher", "\U0001f4dd Notes"});
  EXPECT_EQ(revoked, std::vector<std::string>{"0f0f0f0f0f0f"});
  EXPECT_EQ(launched, std::vector<std::string>{"app1"});
}

// The handlers over real managers: devices.json and apps.json in a temp
// folder, a discovery responder on a free port, an update manager over the
// scripted framework, and the window on the fake shell.
class TrayMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir =
        fs::temp_directory_path() /
        ("corvane-tray-menu-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "apps.json")
        << R"([{"id": "calc", "name": "Calculator", "path": "/bin/true", "icon": "C"}])";
    pairing = std::make_unique<pairing::PairingManager>(dir);
    apps = std::make_unique<apps::AppManager>(
        dir / "apps.json", std::vector<apps::AppCandidate>{},
        [this](const std::string& program, const std::vector<std::string>&) {
          launched.push_back(program);
          return platform::StartOutcome{platform::StartStatus::started, {}};
        });
    discovery = std::make_unique<discovery::DiscoveryServer>(discovery::DiscoveryConfig{0, 8765});
    script = std::make_shared<ut::Script>();
    updates = std::make_unique<updater::UpdateManager>(
        std::make_shared<ut::FakeFramework>(script, std::make_shared<ut::FakeClock>()),
        std::make_shared<ut::FakeTimers>(std::make_shared<ut::FakeClock>()));
    StatusWindowServices services;
    services.check_for_update = [this] { return updates->check(); };
    services.download_and_apply = [this](const updater::UpdateInfo& i) {
      updates->download_and_apply(i);
    };
    gui = std::make_unique<StatusWindow>(shell, "http://10.0.0.2:8765", "111111", services);
    shell.run_posted();
    menu = std::make_unique<TrayMenu>(*pairing, *apps, *discovery, *updates, *gui,
                                      [this] { ++quits; });
    menu->set_rebuild_request([this] { ++rebuilds; });
  }
  void TearDown() override {
    menu.reset();
    gui.reset();
    discovery.reset();
    fs::remove_all(dir);
  }
  std::string pair(const std::string& name) {
    const std::string code = pairing->generate_code().code;
    EXPECT_TRUE(pairing->verify_code(code, name));
    return pairing->devices().back().device_id;
  }

  fs::path dir;
  testing::FakeShell shell;
  std::unique_ptr<pairing::PairingManager> pairing;
  std::unique_ptr<apps::AppManager> apps;
  std::unique_ptr<discovery::DiscoveryServer> discovery;
  std::shared_ptr<ut::Script> script;
  std::unique_ptr<updater::UpdateManager> updates;
  std::unique_ptr<StatusWindow> gui;
  std::unique_ptr<TrayMenu> menu;
  std::vector<std::string> launched;
  int rebuilds = 0;
  int quits = 0;
};

TEST_F(TrayMenuTest, RevokeRemovesTheDeviceFromTheRebuiltMenu) {
  EXPECT_EQ(lines(find(menu->build(), {"Trusted Devices"})->children),
            std::vector<std::string>{"No trusted devices[d]"});
  const std::string phone = pair("Phone");
  const std::string tablet = pair("Tablet");
  Menu built = menu->build();
  const std::string label = "Phone (" + phone + ")";
  ASSERT_NE(find(built, {"Trusted Devices", label}), nullptr);
  choose(built, {"Trusted Devices", label, "Revoke"});
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(
      lines(find(menu->build(), {"Trusted Devices"})->children),
      (std::vector<std::string>{"Tablet (" + tablet + ")[>]", "  Revoke", "---", "Revoke All"}));
  choose(menu->build(), {"Trusted Devices", "Revoke All"});
  EXPECT_EQ(rebuilds, 2);
  EXPECT_TRUE(pairing->devices().empty());
  EXPECT_EQ(lines(find(menu->build(), {"Trusted Devices"})->children),
            std::vector<std::string>{"No trusted devices[d]"});
}

TEST_F(TrayMenuTest, DiscoveryToggledTwiceIsAsBeforeAndTheTickFollows) {
  discovery->start();
  ASSERT_TRUE(discovery->enabled());
  choose(menu->build(), {"LAN Discovery"});
  EXPECT_FALSE(discovery->enabled());
  EXPECT_FALSE(find(menu->build(), {"LAN Discovery"})->ticked);
  choose(menu->build(), {"LAN Discovery"});
  EXPECT_TRUE(discovery->enabled());
  EXPECT_TRUE(find(menu->build(), {"LAN Discovery"})->ticked);
}

TEST_F(TrayMenuTest, AppItemLaunchesThroughTheCatalogue) {
  choose(menu->build(), {"App Launcher", "C Calculator"});
  EXPECT_EQ(launched, std::vector<std::string>{"/bin/true"});
}

TEST_F(TrayMenuTest, UpdatesSubmenuFollowsTheLastCheck) {
  {
    std::lock_guard lock(script->mutex);
    script->found = ut::update_to("0.3.0");
  }
  ASSERT_TRUE(updates->check_for_update());
  EXPECT_EQ(lines(find(menu->build(), {"Updates"})->children),
            (std::vector<std::string>{"Update to v0.3.0[d]", "Install Update"}));

  // Install Update shows the window's update view; nothing downloads yet.
  shell.window.visible = false;
  choose(menu->build(), {"Updates", "Install Update"});
  shell.run_posted();
  EXPECT_EQ(shell.window.view->name, "update_available");
  EXPECT_EQ(shell.text("to_version"), "v0.3.0");
  EXPECT_TRUE(shell.window.visible);
  EXPECT_EQ(script->downloads.load(), 0);

  {
    std::lock_guard lock(script->mutex);
    script->found = nullptr;
  }
  EXPECT_FALSE(updates->check_for_update());
  EXPECT_EQ(lines(find(menu->build(), {"Updates"})->children),
            (std::vector<std::string>{"Current: v0.2.46[d]", "Check for Updates"}));
}

TEST_F(TrayMenuTest, ShowCheckAndQuitReachTheWindowAndTheQuitHandler) {
  shell.window.visible = false;
  choose(menu->build(), {"Show"});
  shell.run_posted();
  EXPECT_TRUE(shell.window.visible);
  // The check is held until the window has shown that it runs.
  script->check_gate = std::make_shared<ut::Gate>();
  choose(menu->build(), {"Updates", "Check for Updates"});
  shell.run_posted();
  ASSERT_TRUE(script->check_gate->wait_for_waiters(1));
  shell.run_posted();
  EXPECT_EQ(shell.window.views.back(), "update_checking");
  script->check_gate->open();
  ASSERT_TRUE(ut::eventually([&] {
    shell.run_posted();
    return shell.window.views.back() == "up_to_date";
  }));
  EXPECT_EQ(script->checks.load(), 1);
  choose(menu->build(), {"Quit"});
  EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace corvane::tray

namespace corvane::tray {
namespace {

TEST_F(TrayMenuTest, AllowClipboardTicksFollowTheSettingsAndAreSavedForTheNextStart) {
  EXPECT_EQ(find(menu->build(), {"Allow clipboard"}), nullptr) << "shown only with settings";
  auto settings = std::make_unique<clipboard::ClipboardSettings>(dir / "settings.json");
  menu->set_clipboard_settings(settings.get());
  EXPECT_EQ(lines(find(menu->build(), {"Allow clipboard"})->children),
            (std::vector<std::string>{"Phone to PC[t]", "PC to phone"}));
  choose(menu->build(), {"Allow clipboard", "PC to phone"});
  choose(menu->build(), {"Allow clipboard", "Phone to PC"});
  EXPECT_EQ(rebuilds, 2);
  EXPECT_EQ(lines(find(menu->build(), {"Allow clipboard"})->children),
            (std::vector<std::string>{"Phone to PC", "PC to phone[t]"}));
  clipboard::ClipboardSettings reloaded(dir / "settings.json");
  EXPECT_FALSE(reloaded.directions().phone_to_pc);
  EXPECT_TRUE(reloaded.directions().pc_to_phone);
}

}  // namespace
}  // namespace corvane::tray
