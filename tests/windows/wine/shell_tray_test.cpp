// corvane.exe in tray mode under Wine on Xvfb: the icon in Wine's system
// tray, its popup menu read back from the system, the status window as
// drawn on the X screen (its QR code decoded from a capture), the X
// clipboard after Copy URL, closing and showing the window, and Quit. The
// program's shell writes what it shows to a dump file (CORVANE_SHELL_DUMP);
// texts are checked there, since Wine has no emoji font to draw them with.
// Screenshots land in wine-shell-screenshots/ in the build folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <fstream>
#include <regex>
#include <thread>

#include "receiver/json.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/windows/wine/shell_screen.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* TRAY_WINDOW = "Wine System Tray";
constexpr auto STARTUP_TIMEOUT = std::chrono::seconds(60);
constexpr auto EVENT_TIMEOUT = std::chrono::seconds(10);

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

const Json* element(const Json& view, const std::string& id) {
  for (const Json& e : view.at("elements")) {
    if (e.at("id") == id) return &e;
  }
  return nullptr;
}

std::string element_text(const Json& view, const std::string& id) {
  const Json* e = element(view, id);
  return e != nullptr && e->contains("text") ? e->at("text").get<std::string>() : "<no " + id + ">";
}

class TrayUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    stage_ = load_stage(why);
    ASSERT_TRUE(stage_) << why;
    // A fresh session: its own explorer with an empty system tray.
    end_wine_session(*stage_);
    data_dir_ = stage_->local_app_data() / "Corvane";
    fs::remove_all(data_dir_);
    dump_ = fs::path(CORVANE_WINE_STAGE_DIR) / "shell-dump.jsonl";
    fs::remove(dump_);
  }

  void TearDown() override {
    if (receiver_ && HasFailure()) {
      std::cerr << "receiver log:\n"
                << receiver_->stderr_text() << "\nshell dump:\n"
                << read_file(dump_);
    }
    if (receiver_ && receiver_->running()) receiver_->kill();
  }

  ProcessOptions tray_options() {
    auto options = wine_program(*stage_, windows_program("corvane.exe"), {}, stage_->display());
    options.env["CORVANE_SHELL_DUMP"] = "Z:" + dump_.string();
    return options;
  }

  // Starts tray mode and waits for the icon and the window.
  void start(ProcessOptions options) {
    receiver_ = std::make_unique<ReceiverProcess>(options, /*wait_listening=*/false);
    ASSERT_TRUE(wait_until(
        [&] { return !events("tray_icon_added").empty() && !events("window_shown").empty(); },
        STARTUP_TIMEOUT))
        << receiver_->stderr_text() << read_file(dump_);
  }
  void start() { start(tray_options()); }

  std::vector<Json> events(const std::string& name) const {
    std::vector<Json> found;
    std::ifstream in(dump_);
    for (std::string line; std::getline(in, line);) {
      auto json = Json::parse(line, nullptr, /*allow_exceptions=*/false);
      if (json.is_object() && json.value("event", "") == name) found.push_back(json);
    }
    return found;
  }

  // Waits for one more `name` event than there were `before`; the newest.
  std::optional<Json> next_event(const std::string& name, std::size_t before) const {
    std::optional<Json> found;
    wait_until(
        [&] {
          auto all = events(name);
          if (all.size() > before) found = all.back();
          return found.has_value();
        },
        EVENT_TIMEOUT);
    return found;
  }

  std::optional<Json> current_view() const {
    auto views = events("window_view");
    if (views.empty()) return std::nullopt;
    return views.back();
  }

  // The screen point of an element's centre.
  std::pair<int, int> on_screen(const Json& view, const std::string& id) const {
    auto placed = events("window_placed").back();
    const Json& rect = element(view, id)->at("rect");
    return {placed["client_origin"][0].get<int>() + (rect[0].get<int>() + rect[2].get<int>()) / 2,
            placed["client_origin"][1].get<int>() + (rect[1].get<int>() + rect[3].get<int>()) / 2};
  }

  // The first icon of Wine's system tray window.
  std::optional<std::pair<int, int>> tray_icon_point() const {
    auto tray = visible_window(stage_->display(), TRAY_WINDOW);
    if (!tray) return std::nullopt;
    return std::make_pair(tray->x + tray->height / 2, tray->y + tray->height / 2);
  }

  void click_tray_icon(int button) {
    auto point = tray_icon_point();
    ASSERT_TRUE(point) << "no visible " << TRAY_WINDOW << " window";
    click_at(stage_->display(), point->first, point->second, button);
  }

  std::optional<Picture> grab_client() const {
    auto placed = events("window_placed").back();
    auto view = current_view();
    return grab_screen(stage_->display(), placed["client_origin"][0], placed["client_origin"][1],
                       view->at("client")[0], view->at("client")[1]);
  }

  std::optional<Stage> stage_;
  fs::path data_dir_;
  fs::path dump_;
  std::unique_ptr<ReceiverProcess> receiver_;
};

TEST_F(TrayUnderWine, RightClickOnTheIconOpensTheMenuOfTheModel) {
  ASSERT_NO_FATAL_FAILURE(start());
  HttpClient http(receiver_->port());
  ASSERT_TRUE(wait_until([&] { return http.get("/api/status").status == 200; }, STARTUP_TIMEOUT));
  std::string token = pair_device(http, "Wine Phone");
  auto devices = http.get("/api/devices", bearer(token)).json()["devices"];
  ASSERT_EQ(devices.size(), 1u) << devices.dump();
  const std::string device_id = devices[0].at("device_id");

  // The icon as the tray draws it: the accent outline of the picture.
  auto tray = visible_window(stage_->display(), TRAY_WINDOW);
  ASSERT_TRUE(tray);
  auto tray_picture = grab_screen(stage_->display(), tray->x, tray->y, tray->width, tray->height);
  ASSERT_TRUE(tray_picture);
  save_png(*tray_picture, screenshot_dir() / "tray-icon.png");
  bool accent = false;
  for (int y = 0; y < tray_picture->height; ++y) {
    for (int x = 0; x < tray_picture->height; ++x)
      accent = accent || tray_picture->pixel(x, y) == 0xe94560;
  }
  EXPECT_TRUE(accent) << "the icon's accent colour is not in the tray";

  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  auto opened = next_event("menu_opened", 0);
  ASSERT_TRUE(opened) << read_file(dump_);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto screen = grab_screen(stage_->display(), 0, 0, 480, 360);
  ASSERT_TRUE(screen);
  save_png(*screen, screenshot_dir() / "tray-menu.png");

  // What the system holds, read back item by item.
  auto item = [](const std::string& text, bool enabled = true, bool ticked = false,
                 bool is_default = false) {
    return Json{{"text", text},
                {"kind", "item"},
                {"enabled", enabled},
                {"ticked", ticked},
                {"default", is_default}};
  };
  auto submenu = [](const std::string& text, Json children) {
    return Json{{"text", text},    {"kind", "submenu"}, {"enabled", true},
                {"ticked", false}, {"default", false},  {"children", std::move(children)}};
  };
  const Json& items = opened->at("items");
  ASSERT_EQ(items.size(), 8u) << items.dump(2);
  EXPECT_EQ(items[0], item("Show", true, false, true));
  EXPECT_EQ(items[1], item("LAN Discovery", true, true));
  EXPECT_EQ(items[2].at("text"), "Start at Sign-in");
  EXPECT_EQ(items[2].at("kind"), "item");
  EXPECT_EQ(
      items[3],
      submenu("Trusted Devices",
              Json::array({submenu("Wine Phone (" + device_id + ")", Json::array({item("Revoke")})),
                           Json{{"kind", "separator"}}, item("Revoke All")})));
  EXPECT_EQ(items[4].at("text"), "App Launcher");
  EXPECT_EQ(items[4].at("kind"), "submenu");
  EXPECT_FALSE(items[4].at("children").empty());
  EXPECT_EQ(items[5], submenu("Updates", Json::array({item("Current: v0.2.46", false),
                                                      item("Check for Updates")})));
  EXPECT_EQ(items[6], submenu("Allow clipboard",
                              Json::array({item("Phone to PC", true, true), item("PC to phone")})));
  EXPECT_EQ(items[7], item("Quit"));

  // The submenu of the device, opened from the keyboard.
  press_keys(stage_->display(), {"Down", "Down", "Down", "Down", "Right", "Right"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  screen = grab_screen(stage_->display(), 0, 0, 640, 360);
  ASSERT_TRUE(screen);
  save_png(*screen, screenshot_dir() / "tray-menu-devices.png");
  press_keys(stage_->display(), {"Escape", "Escape", "Escape"});
  auto closed = next_event("menu_closed", 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->at("chosen"), 0);
  EXPECT_TRUE(receiver_->running());
}

// A command chosen in the native menu runs its own action: LAN Discovery
// switches discovery off, and the menu built at the next opening shows it.
TEST_F(TrayUnderWine, ChosenCommandRunsItsActionAndTheNextMenuShowsTheNewState) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  ASSERT_TRUE(next_event("menu_opened", 0));
  press_keys(stage_->display(), {"Down", "Down", "Return"});
  auto closed = next_event("menu_closed", 0);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->at("chosen"), 2);  // Show is 1
  EXPECT_TRUE(receiver_->wait_for_log("Discovery server stopped", EVENT_TIMEOUT));

  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  auto reopened = next_event("menu_opened", 1);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->at("items")[1].at("text"), "LAN Discovery");
  EXPECT_FALSE(reopened->at("items")[1].at("ticked"));
  press_keys(stage_->display(), {"Escape"});
}

// "Allow clipboard" in the native menu, worked with the keyboard: PC to
// phone turned on is ticked in the next menu and saved in settings.json.
TEST_F(TrayUnderWine, AllowClipboardPcToPhoneIsTickedAndSaved) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  ASSERT_TRUE(next_event("menu_opened", 0));
  // From the bottom: Quit, Allow clipboard; its second item.
  press_keys(stage_->display(), {"Up", "Up", "Right", "Down"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto screen = grab_screen(stage_->display(), 0, 0, 480, 360);
  ASSERT_TRUE(screen);
  save_png(*screen, screenshot_dir() / "tray-menu-clipboard.png");
  press_keys(stage_->display(), {"Return"});
  ASSERT_TRUE(next_event("menu_closed", 0));
  ASSERT_TRUE(receiver_->wait_for_log("Clipboard from the PC to the phone allowed", EVENT_TIMEOUT));
  EXPECT_EQ(Json::parse(read_file(data_dir_ / "settings.json")),
            (Json{{"clipboard", {{"phone_to_pc", true}, {"pc_to_phone", true}}}}));

  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  auto reopened = next_event("menu_opened", 1);
  ASSERT_TRUE(reopened);
  const Json& clipboard = reopened->at("items")[6];
  EXPECT_EQ(clipboard.at("text"), "Allow clipboard");
  EXPECT_TRUE(clipboard.at("children")[1].at("ticked"));
  press_keys(stage_->display(), {"Escape"});
}

// "Check for Updates" shows the update view; without an update feed the
// check finds nothing and the view says so, with a way back.
TEST_F(TrayUnderWine, CheckForUpdatesWithoutAFeedSaysWhy) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  ASSERT_TRUE(next_event("menu_opened", 0));
  // From the bottom: Quit, Allow clipboard, Updates.
  press_keys(stage_->display(), {"Up", "Up", "Up", "Right", "Down", "Return"});
  auto closed = next_event("menu_closed", 0);
  ASSERT_TRUE(closed);
  // This build has no update feed: the check fails and says so, never
  // "up to date".
  std::optional<Json> view;
  ASSERT_TRUE(wait_until(
      [&] {
        view = current_view();
        return view && view->at("view") == "update_failed";
      },
      EVENT_TIMEOUT))
      << read_file(dump_);
  EXPECT_EQ(view->at("client"), Json::array({380, 340}));
  EXPECT_EQ(element_text(*view, "failed_title"), "Couldn\xE2\x80\x99t check for updates");
  EXPECT_EQ(element_text(*view, "failed_reason"), "This build has no update feed");
  EXPECT_EQ(element_text(*view, "back"), "\xE2\x86\x90  Back");
  // The version at the right end of the header; the back link at the bottom.
  const Json& version = element(*view, "header_version")->at("rect");
  EXPECT_EQ(version[2].get<int>(), 380 - 24);
  const Json& back = element(*view, "back")->at("rect");
  EXPECT_EQ(back[3].get<int>(), 340 - 14);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto picture = grab_client();
  ASSERT_TRUE(picture);
  save_png(*picture, screenshot_dir() / "status-window-check-failed.png");
  EXPECT_EQ(picture->pixel(3, 3), 0x1a1a2eu);

  // Back to the pairing view.
  auto [x, y] = on_screen(*view, "back");
  click_at(stage_->display(), x, y, 1);
  EXPECT_TRUE(wait_until([&] { return current_view()->at("view") == "pairing"; }, EVENT_TIMEOUT));
}

TEST_F(TrayUnderWine, WindowShowsThePairingViewWhoseQrCodeDecodesToUrlAndCode) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto view = current_view();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->at("view"), "pairing");
  EXPECT_EQ(view->at("client"), Json::array({420, 640}));

  const std::string url = element_text(*view, "url");
  const std::string shown_code = element_text(*view, "code");
  EXPECT_THAT(url, ::testing::MatchesRegex("http://[0-9.]+:" + std::to_string(receiver_->port())));
  ASSERT_THAT(shown_code, ::testing::MatchesRegex("[0-9]{3}  [0-9]{3}"));
  const std::string code = shown_code.substr(0, 3) + shown_code.substr(5);
  EXPECT_EQ(element_text(*view, "title"), "\xF0\x9F\x96\xB1  Corvane");
  EXPECT_EQ(element_text(*view, "version"), "v0.2.46");
  EXPECT_EQ(element_text(*view, "status"), "\xE2\x8F\xB3 Waiting for connection\xE2\x80\xA6");
  EXPECT_EQ(element_text(*view, "copy_url"), "\xF0\x9F\x93\x8B Copy URL");
  EXPECT_EQ(element_text(*view, "new_code"), "\xF0\x9F\x94\x84 New Code");

  // Top to bottom in the order of the layout, the QR code centred at 240.
  int last_bottom = 0;
  for (const char* id :
       {"title", "version", "separator", "info_card", "qr_caption", "qr", "status", "buttons"}) {
    const Json* e = element(*view, id);
    ASSERT_NE(e, nullptr) << id;
    EXPECT_GE(e->at("rect")[1].get<int>(), last_bottom) << id;
    last_bottom = e->at("rect")[3];
  }
  EXPECT_LE(last_bottom, 640);
  const Json& qr_rect = element(*view, "qr")->at("rect");
  EXPECT_EQ(qr_rect[2].get<int>() - qr_rect[0].get<int>(), 240);
  EXPECT_EQ(qr_rect[0].get<int>(), 90);

  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // painted
  auto picture = grab_client();
  ASSERT_TRUE(picture);
  save_png(*picture, screenshot_dir() / "status-window-pairing.png");
  EXPECT_THAT(read_qr_codes(*picture), ::testing::ElementsAre(url + "/?code=" + code));
  // The palette as painted: the page, the info card, the QR's light modules.
  EXPECT_EQ(picture->pixel(3, 3), 0x1a1a2eu);
  const Json& card = element(*view, "info_card")->at("rect");
  EXPECT_EQ(picture->pixel(card[0].get<int>() + 4, card[3].get<int>() - 4), 0x16213eu);
  EXPECT_EQ(picture->pixel(card[0].get<int>(), card[1].get<int>() + 10), 0x2a2a4eu);  // border
  EXPECT_EQ(picture->pixel(qr_rect[0].get<int>() + 2, qr_rect[1].get<int>() + 2), 0xf5f5f5u);
}

TEST_F(TrayUnderWine, CopyUrlPutsTheUrlOnTheXClipboardAndTheStatusComesBack) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto view = current_view();
  ASSERT_TRUE(view);
  const std::string url = element_text(*view, "url");
  const std::size_t views_before = events("window_view").size();
  auto [x, y] = on_screen(*view, "copy_url");
  click_at(stage_->display(), x, y, 1);

  auto clipboard = next_event("clipboard", 0);
  ASSERT_TRUE(clipboard) << read_file(dump_);
  EXPECT_EQ(clipboard->at("text"), url);
  EXPECT_EQ(x_clipboard(stage_->display()), url);
  auto copied = next_event("window_view", views_before);
  ASSERT_TRUE(copied);
  EXPECT_EQ(element_text(*copied, "status"), "\xE2\x9C\x85 URL copied to clipboard!");
  // The pointer is still on the button, which shows its hover colours.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto picture = grab_client();
  ASSERT_TRUE(picture);
  save_png(*picture, screenshot_dir() / "status-window-copied.png");
  const Json& button = element(*copied, "copy_url")->at("rect");
  EXPECT_EQ(picture->pixel(button[0].get<int>() + 2, button[1].get<int>() + 2), 0xe94560u);
  const Json& other = element(*copied, "new_code")->at("rect");
  EXPECT_EQ(picture->pixel(other[0].get<int>() + 2, other[1].get<int>() + 2), 0x16213eu);
  auto restored = next_event("window_view", views_before + 1);  // 2 s later
  ASSERT_TRUE(restored);
  EXPECT_EQ(element_text(*restored, "status"), "\xE2\x8F\xB3 Waiting for connection\xE2\x80\xA6");
}

TEST_F(TrayUnderWine, ClosingHidesTheWindowAndClickingTheIconShowsItAgain) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(visible_window(stage_->display(), "Corvane"));
  auto view = current_view();
  auto [x, y] = on_screen(*view, "version");
  click_at(stage_->display(), x, y, 1);  // the keyboard focus
  press_keys(stage_->display(), {"alt+F4"});
  auto hidden = next_event("window_hidden", 0);
  ASSERT_TRUE(hidden) << read_file(dump_);
  EXPECT_FALSE(hidden->at("visible"));
  EXPECT_TRUE(
      wait_until([&] { return !visible_window(stage_->display(), "Corvane"); }, EVENT_TIMEOUT));
  EXPECT_TRUE(receiver_->running());

  ASSERT_NO_FATAL_FAILURE(click_tray_icon(1));
  auto shown = next_event("window_shown", 1);
  ASSERT_TRUE(shown) << read_file(dump_);
  EXPECT_TRUE(shown->at("visible"));
  EXPECT_EQ(shown->at("view"), "pairing");
  EXPECT_TRUE(wait_until([&] { return visible_window(stage_->display(), "Corvane").has_value(); },
                         EVENT_TIMEOUT));
}

TEST_F(TrayUnderWine, QuitEndsTheProcessAndRemovesTheIcon) {
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_NO_FATAL_FAILURE(click_tray_icon(3));
  ASSERT_TRUE(next_event("menu_opened", 0));
  press_keys(stage_->display(), {"Up", "Return"});  // the last item
  auto status = receiver_->wait_exit(std::chrono::seconds(20));
  ASSERT_TRUE(status) << read_file(dump_);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(events("tray_icon_removed").size(), 1u);
  EXPECT_THAT(receiver_->stderr_text(), HasSubstr("Quitting"));
  EXPECT_TRUE(
      wait_until([&] { return !visible_window(stage_->display(), TRAY_WINDOW); }, EVENT_TIMEOUT))
      << "the system tray still shows an icon";
}

// Started as from a shortcut (through "start", which hands over no standard
// streams): the program runs, and its log lines go to corvane.log in the
// data folder, without the pairing code.
TEST_F(TrayUnderWine, WithoutStandardStreamsTheLogGoesToTheDataFolder) {
  ProcessOptions options = tray_options();
  options.args.insert(options.args.begin(), {"start", "/wait", "/unix"});
  ASSERT_NO_FATAL_FAILURE(start(options));
  fs::path log = data_dir_ / "corvane.log";
  std::string text;
  EXPECT_TRUE(wait_until(
      [&] {
        text = fs::exists(log) ? read_file(log) : "";
        return text.find("Server listening on") != std::string::npos;
      },
      EVENT_TIMEOUT))
      << text;
  EXPECT_THAT(text, ::testing::ContainsRegex(
                        "INFO      receiver\\.tray  Corvane v0\\.2\\.46 running at http://"));
  std::string code = element_text(*current_view(), "code");
  ASSERT_EQ(code.size(), 8u);
  EXPECT_THAT(text, ::testing::Not(HasSubstr(code.substr(0, 3) + code.substr(5))));
  EXPECT_EQ(receiver_->stderr_text(), "");
  end_wine_session(*stage_);  // "start" waits for the program
}

// The shown code without its blanks, from a journalled view.
std::string plain_code(const Json& view) {
  std::string shown = element_text(view, "code");
  return shown.size() == 8 ? shown.substr(0, 3) + shown.substr(5) : shown;
}

// A phone pairs with the code the window shows: the window moves on to a
// fresh code with its expiry, and its QR code decodes from a capture of the
// whole screen, also at half size and blurred.
TEST_F(TrayUnderWine, PairingRenewsTheCodeAndTheQrScansFromTheWholeScreen) {
  ASSERT_NO_FATAL_FAILURE(start());
  std::optional<Json> view;
  ASSERT_TRUE(wait_until(
      [&] {
        view = current_view();
        return view && element(*view, "code_expiry") != nullptr;
      },
      EVENT_TIMEOUT))
      << read_file(dump_);
  const std::string url = element_text(*view, "url");
  const std::string first = plain_code(*view);
  EXPECT_THAT(element_text(*view, "code_expiry"),
              ::testing::MatchesRegex("Expires at [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  HttpClient http(receiver_->port());
  ASSERT_TRUE(wait_until([&] { return http.get("/api/status").status == 200; }, STARTUP_TIMEOUT));
  auto confirm =
      http.post_json("/api/pair/confirm", Json{{"code", first}, {"device_name", "Wine Phone"}});
  ASSERT_EQ(confirm.status, 200) << confirm.body;

  ASSERT_TRUE(wait_until(
      [&] {
        view = current_view();
        return view && plain_code(*view) != first;
      },
      EVENT_TIMEOUT))
      << read_file(dump_);
  const std::string second = plain_code(*view);
  ASSERT_THAT(second, ::testing::MatchesRegex("[0-9]{6}"));
  const Json* expiry = element(*view, "code_expiry");
  ASSERT_NE(expiry, nullptr);
  // Everything still fits the window.
  EXPECT_LE(element(*view, "buttons")->at("rect")[3].get<int>(), view->at("client")[1].get<int>());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto client = grab_client();
  ASSERT_TRUE(client);
  save_png(*client, screenshot_dir() / "status-window-after-pairing.png");
  auto screen = grab_screen(stage_->display(), 0, 0, 1920, 1080);
  ASSERT_TRUE(screen);
  save_png(*screen, screenshot_dir() / "desktop-after-pairing.png");
  const std::string link = url + "/?code=" + second;
  EXPECT_THAT(read_qr_codes(*screen), ::testing::ElementsAre(link));
  Picture far = half_size_blurred(*screen);
  save_png(far, screenshot_dir() / "desktop-after-pairing-half-blurred.png");
  EXPECT_THAT(read_qr_codes(far), ::testing::ElementsAre(link));
  // The fresh code pairs the next phone.
  EXPECT_EQ(http.post_json("/api/pair/confirm", Json{{"code", second}}).status, 200);
}

// Started again from the Start Menu while it runs: no second icon or
// window; the running one's window comes back to the front, and the second
// program ends at once without touching the pid file.
TEST_F(TrayUnderWine, SecondStartBringsTheRunningWindowToTheFront) {
  ASSERT_NO_FATAL_FAILURE(start());
  const std::string pid_text = read_file(data_dir_ / "receiver.pid");
  auto view = current_view();
  auto [x, y] = on_screen(*view, "version");
  click_at(stage_->display(), x, y, 1);
  press_keys(stage_->display(), {"alt+F4"});
  ASSERT_TRUE(next_event("window_hidden", 0)) << read_file(dump_);
  ASSERT_TRUE(
      wait_until([&] { return !visible_window(stage_->display(), "Corvane"); }, EVENT_TIMEOUT));

  const std::size_t shown_before = events("window_shown").size();
  ReceiverProcess second(tray_options(), /*wait_listening=*/false);
  auto status = second.wait_exit(std::chrono::seconds(30));
  ASSERT_TRUE(status) << second.stderr_text();
  EXPECT_EQ(*status, 0) << second.stderr_text();
  auto shown = next_event("window_shown", shown_before);
  ASSERT_TRUE(shown) << read_file(dump_);
  EXPECT_TRUE(shown->at("visible"));
  EXPECT_TRUE(wait_until([&] { return visible_window(stage_->display(), "Corvane").has_value(); },
                         EVENT_TIMEOUT));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto screen = grab_screen(stage_->display(), 0, 0, 1920, 1080);
  ASSERT_TRUE(screen);
  save_png(*screen, screenshot_dir() / "second-start.png");
  EXPECT_EQ(events("tray_icon_added").size(), 1u);
  EXPECT_EQ(read_file(data_dir_ / "receiver.pid"), pid_text);
  EXPECT_TRUE(receiver_->running());

  // A second --headless says that one runs and fails.
  auto options = tray_options();
  options.args.push_back("--headless");
  ReceiverProcess headless(options, /*wait_listening=*/false);
  EXPECT_EQ(headless.wait_exit(std::chrono::seconds(30)), 3);
  EXPECT_THAT(headless.stderr_text(), HasSubstr("Corvane is already running for this user"));
}

// Sign-out or shutdown (WM_QUERYENDSESSION, then WM_ENDSESSION sent to the
// window): before the message is answered the phone has its close 1001 and
// the pid file is gone; the process then ends with status 0.
TEST_F(TrayUnderWine, SessionEndClosesThePhoneAndEndsInOrder) {
  ASSERT_NO_FATAL_FAILURE(start());
  HttpClient http(receiver_->port());
  ASSERT_TRUE(wait_until([&] { return http.get("/api/status").status == 200; }, STARTUP_TIMEOUT));
  ASSERT_TRUE(fs::exists(data_dir_ / "receiver.pid"));
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver_->port(), "/ws/control?token=" + pair_device(http)));
  std::thread phone([&] {
    while (ws.read_text(std::chrono::seconds(20))) {
    }
  });
  std::map<std::string, std::optional<std::string>> env;
  for (const auto& [key, value] : stage_->env) env[key] = value;
  auto [code, out] =
      run_tool(CORVANE_WINE, {windows_program("tests/windows/end_session.exe").string()}, env);
  EXPECT_EQ(code, 0) << out;
  EXPECT_THAT(out, HasSubstr("WM_ENDSESSION answered"));
  EXPECT_FALSE(fs::exists(data_dir_ / "receiver.pid")) << "removed before the answer";
  auto status = receiver_->wait_exit(std::chrono::seconds(20));
  phone.join();
  ASSERT_TRUE(status) << read_file(dump_);
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ws.close_code(), 1001);
  EXPECT_EQ(events("session_end").size(), 1u);
  EXPECT_THAT(receiver_->stderr_text(), HasSubstr("The session is ending"));
}

// The window from the keyboard: Tab moves a focus rectangle over the link
// and the buttons, Enter presses the one in focus, Esc hides the window.
TEST_F(TrayUnderWine, KeyboardMovesTheFocusPressesButtonsAndEscHides) {
  ASSERT_NO_FATAL_FAILURE(start());
  auto view = current_view();
  ASSERT_TRUE(view);
  const std::string url = element_text(*view, "url");
  auto [x, y] = on_screen(*view, "version");
  click_at(stage_->display(), x, y, 1);  // the keyboard focus
  press_keys(stage_->display(), {"Tab", "Tab"});
  ASSERT_TRUE(wait_until([&] { return events("focus").size() >= 2; }, EVENT_TIMEOUT))
      << read_file(dump_);
  auto focus = events("focus");
  EXPECT_EQ(focus[0].at("id"), "url");
  EXPECT_EQ(focus[1].at("id"), "copy_url");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto picture = grab_client();
  ASSERT_TRUE(picture);
  save_png(*picture, screenshot_dir() / "status-window-keyboard-focus.png");
  press_keys(stage_->display(), {"Return"});
  auto clipboard = next_event("clipboard", 0);
  ASSERT_TRUE(clipboard) << read_file(dump_);
  EXPECT_EQ(clipboard->at("text"), url);
  press_keys(stage_->display(), {"shift+Tab", "Escape"});
  ASSERT_TRUE(next_event("window_hidden", 0)) << read_file(dump_);
  EXPECT_EQ(events("focus").back().at("id"), "url");
  EXPECT_TRUE(receiver_->running());
}

}  // namespace
}  // namespace corvane::testing::wine
