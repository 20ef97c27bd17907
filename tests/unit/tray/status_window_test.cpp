#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "receiver/pairing/manager.hpp"
#include "receiver/tray/images.hpp"
#include "receiver/tray/listeners.hpp"
#include "receiver/tray/palette.hpp"
#include "receiver/tray/status_window.hpp"
#include "tests/unit/tray/fake_shell.hpp"
#include "tests/unit/updater/fakes.hpp"

namespace corvane::tray {
namespace {

using namespace std::chrono_literals;
using testing::FakeShell;

constexpr const char* URL = "http://192.168.1.20:8765";
const std::string CONNECTED = "\u2705 Controller connected!";

updater::UpdateInfo info(std::string version) {
  return updater::UpdateInfo{std::move(version), false, nullptr};
}

class StatusWindowTest : public ::testing::Test {
 protected:
  StatusWindowServices services() {
    StatusWindowServices s;
    s.generate_code = [this] { return "65432" + std::to_string(++codes); };
    s.check_for_update = [this]() {
      ++checks;
      if (check_gate) check_gate->pass();
      return check_result;
    };
    s.cancel_check = [this] { ++cancels; };
    s.cancel_download = [this] { ++cancels; };
    s.download_and_apply = [this](const updater::UpdateInfo& i) { downloads.push_back(i.version); };
    return s;
  }
  void SetUp() override {
    window = std::make_unique<StatusWindow>(shell, URL, "123456", services());
    shell.run_posted();
  }
  // The update-available view with its download started.
  void start_download() {
    window->_show_update_view(info("0.3.0"));
    shell.run_posted();
    shell.press("install");
  }

  FakeShell shell;
  std::unique_ptr<StatusWindow> window;
  int codes = 0;
  std::atomic<int> checks{0};
  updater::CheckOutcome check_result;
  std::atomic<int> cancels{0};
  // When set, checks wait at it: the test decides when their result comes.
  std::shared_ptr<updater::testing::Gate> check_gate;
  std::vector<std::string> downloads;
};

TEST_F(StatusWindowTest, PairingViewShowsUrlCodeAndWaitingStatus) {
  ASSERT_TRUE(shell.window.view);
  const WindowView& view = *shell.window.view;
  EXPECT_EQ(view.name, "pairing");
  EXPECT_EQ(view.width, 420);
  EXPECT_EQ(view.height, 640);
  EXPECT_EQ(view.x, (1920 - 420) / 2);
  EXPECT_EQ(view.y, (1080 - 640) / 2);
  EXPECT_TRUE(shell.window.visible);
  EXPECT_EQ(shell.text("title"), "\U0001f5b1  Corvane");
  EXPECT_EQ(shell.text("version"), "v0.2.46");
  EXPECT_EQ(shell.text("url"), URL);
  EXPECT_EQ(shell.element("url")->foreground, ACCENT);
  EXPECT_EQ(shell.text("code"), "123  456");
  EXPECT_EQ(shell.element("code")->font.family, "Consolas");
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
  EXPECT_EQ(shell.element("qr")->image->pixels, _make_qr_image(URL, "123456", QR_SIZE).pixels);
  EXPECT_EQ(shell.element("copy_url")->hover_background, ACCENT);
  shell.press("url");
  EXPECT_EQ(shell.opened, std::vector<std::string>{URL});
}

TEST_F(StatusWindowTest, CopyUrlRestoresTheEarlierStatusAfter2000msWhateverCameMeanwhile) {
  shell.press("copy_url");
  EXPECT_EQ(shell.clipboard, URL);
  EXPECT_EQ(shell.text("status"), COPIED_TEXT);
  window->update_status(CONNECTED);
  shell.run_posted();
  EXPECT_EQ(shell.text("status"), CONNECTED);
  shell.advance(1999ms);
  EXPECT_EQ(shell.text("status"), CONNECTED);
  shell.advance(1ms);
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
}

TEST_F(StatusWindowTest, ComingBackToPairingResetsTheStatusLine) {
  window->update_status(CONNECTED);
  window->_show_update_view();
  shell.run_posted();
  EXPECT_EQ(shell.window.view->name, "up_to_date");
  shell.press("back");
  EXPECT_EQ(shell.window.view->name, "pairing");
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
}

TEST(StatusWindowPairing, CodeMadeElsewhereLeavesTheWindowsCodeUntilNewCode) {
  const auto dir = std::filesystem::temp_directory_path() / "corvane-tray-code";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  pairing::PairingManager manager(dir);
  FakeShell shell;
  StatusWindowServices services;
  services.generate_code = [&manager] { return manager.generate_code().code; };
  const std::string first = manager.generate_code().code;
  StatusWindow window(shell, URL, first, services);
  shell.run_posted();

  const std::string elsewhere = manager.generate_code().code;  // as GET /api/pair does
  shell.run_posted();
  EXPECT_EQ(shell.text("code"), _format_code(first));
  EXPECT_EQ(manager.pending_code()->code, elsewhere);

  shell.press("new_code");
  const std::string shown = manager.pending_code()->code;
  EXPECT_EQ(shell.text("code"), _format_code(shown));
  EXPECT_EQ(shell.element("qr")->image->pixels, _make_qr_image(URL, shown, QR_SIZE).pixels);
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
  std::filesystem::remove_all(dir);
}

TEST_F(StatusWindowTest, InstallButtonStartsTheDownloadOfItsInfo) {
  window->_show_update_view(info("0.3.0"));
  shell.run_posted();
  EXPECT_EQ(shell.window.view->name, "update_available");
  EXPECT_EQ(shell.text("to_version"), "v0.3.0");
  EXPECT_EQ(shell.element("progress"), nullptr);
  EXPECT_TRUE(downloads.empty());
  shell.press("install");
  EXPECT_EQ(downloads, std::vector<std::string>{"0.3.0"});
  const Element* install = shell.element("install");
  EXPECT_EQ(install->text, "Downloading\u2026");
  EXPECT_FALSE(install->enabled);
  EXPECT_EQ(install->background, MUTED);
  EXPECT_EQ(shell.element("progress")->fraction, 0);
  EXPECT_EQ(shell.text("update_status"), "Starting download\u2026");
  shell.press("install");  // disabled: no second download
  EXPECT_EQ(downloads.size(), 1u);
}

TEST_F(StatusWindowTest, ProgressReportsFillTheTrackAndSetTheTexts) {
  start_download();
  struct Case {
    double pct;
    int filled_332;
    const char* status;
  } cases[] = {{0.5, 166, "Downloading\u2026 50%"},
               {1.5, 332, "Installing\u2026 the app will restart."},
               {-0.25, 0, "Downloading\u2026 -25%"},
               {1.0, 332, "Installing\u2026 the app will restart."}};
  for (const auto& c : cases) {
    window->update_download_progress(c.pct);
    shell.run_posted();
    const Element* bar = shell.element("progress");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(progress_fill_width(bar->fraction, 332), c.filled_332) << c.pct;
    EXPECT_EQ(progress_fill_width(bar->fraction, 0), c.filled_332) << c.pct;  // not laid out
    EXPECT_EQ(shell.text("update_status"), c.status) << c.pct;
  }
  EXPECT_EQ(shell.text("install"), "Installing\u2026");
  EXPECT_EQ(progress_fill_width(0.5, 100), 50);
}

TEST_F(StatusWindowTest, UpdateWorkWithoutAnUpdateViewIsDropped) {
  window->update_download_progress(0.5);
  window->update_download_status("late");
  shell.run_posted();
  EXPECT_EQ(shell.window.view->name, "pairing");
  EXPECT_EQ(shell.element("progress"), nullptr);
  // An update view built afresh starts without progress or status.
  window->_show_update_view(info("0.3.0"));
  shell.run_posted();
  EXPECT_EQ(shell.element("update_status"), nullptr);
  EXPECT_EQ(shell.text("install"), "Install Update");
}

TEST_F(StatusWindowTest, CheckFromTheWindowShowsCheckingThenTheResult) {
  check_gate = std::make_shared<updater::testing::Gate>();
  window->hide();
  window->show_update_check();
  shell.run_posted();
  // The check is under way, and held, while the window shows it.
  ASSERT_TRUE(check_gate->wait_for_waiters(1));
  shell.run_posted();
  EXPECT_EQ(shell.window.view->name, "update_checking");
  EXPECT_TRUE(shell.window.visible);
  check_gate->open();
  ASSERT_TRUE(updater::testing::eventually([&] {
    shell.run_posted();
    return shell.window.view->name != "update_checking";
  }));
  EXPECT_EQ(shell.window.view->name, "up_to_date");
  EXPECT_EQ(shell.text("up_to_date_version"), "v0.2.46 is the latest version.");
}

// Each way a check can end, as the window shows it.
struct CheckCase {
  updater::CheckOutcome outcome;
  const char* view;
  const char* element;
  const char* text;
};

class StatusWindowCheckOutcome : public StatusWindowTest,
                                 public ::testing::WithParamInterface<CheckCase> {};

TEST_P(StatusWindowCheckOutcome, ShowsWhatTheCheckCameTo) {
  check_result = GetParam().outcome;
  window->show_update_check();
  ASSERT_TRUE(updater::testing::eventually([&] {
    shell.run_posted();
    return shell.window.view->name != "update_checking";
  }));
  EXPECT_EQ(shell.window.view->name, GetParam().view);
  EXPECT_EQ(shell.text(GetParam().element), GetParam().text);
  ASSERT_NE(shell.element("back"), nullptr);
  if (std::string(GetParam().view) == "update_failed") {
    EXPECT_EQ(shell.element("up_to_date_title"), nullptr);
    shell.press("retry_check");
    EXPECT_EQ(shell.window.view->name, "update_checking");
    ASSERT_TRUE(updater::testing::eventually([&] {
      shell.run_posted();
      return shell.window.view->name != "update_checking";
    }));
    EXPECT_EQ(checks, 2);
  }
  shell.press("back");
  EXPECT_EQ(shell.window.view->name, "pairing");
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
}

updater::CheckOutcome failed(const char* reason) {
  return {updater::CheckStatus::failed, std::nullopt, reason, {}};
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, StatusWindowCheckOutcome,
    ::testing::Values(
        CheckCase{{}, "up_to_date", "up_to_date_version", "v0.2.46 is the latest version."},
        CheckCase{
            {updater::CheckStatus::available, updater::UpdateInfo{"0.3.0", false, nullptr}, {}, {}},
            "update_available",
            "to_version",
            "v0.3.0"},
        CheckCase{failed(updater::REASON_UNREACHABLE), "update_failed", "failed_reason",
                  "Can't reach the update server"},
        CheckCase{failed(updater::REASON_CERTIFICATE), "update_failed", "failed_reason",
                  "The update server's certificate is not trusted"},
        CheckCase{failed(updater::REASON_UNSIGNED), "update_failed", "failed_reason",
                  "The update information is not signed by Corvane's publisher"},
        CheckCase{failed(updater::REASON_NO_FEED), "update_failed", "failed_reason",
                  "This build has no update feed"}));

TEST_F(StatusWindowTest, AnOldIndexIsWarnedAboutBesideTheOutcome) {
  check_result.stale_warning = "The update information is 40 days old; updates may be held back";
  window->show_update_check();
  ASSERT_TRUE(updater::testing::eventually([&] {
    shell.run_posted();
    return shell.window.view->name != "update_checking";
  }));
  EXPECT_EQ(shell.window.view->name, "up_to_date");
  EXPECT_EQ(shell.text("stale_warning"),
            "\u26a0\ufe0f The update information is 40 days old; updates may be held back");
}

TEST_F(StatusWindowTest, ACheckCancelledOrLeftIsNotShownLater) {
  updater::testing::Gate gate;
  StatusWindowServices s = services();
  s.check_for_update = [&] {
    gate.pass();
    return updater::CheckOutcome{updater::CheckStatus::failed, std::nullopt, "late", {}};
  };
  window = std::make_unique<StatusWindow>(shell, URL, "123456", s);
  shell.run_posted();
  for (const char* leave : {"cancel_check", "back"}) {
    window->show_update_check();
    shell.run_posted();
    ASSERT_EQ(shell.window.view->name, "update_checking") << leave;
    shell.press(leave);
    EXPECT_EQ(shell.window.view->name, "pairing") << leave;
  }
  EXPECT_EQ(cancels, 1);
  gate.open();
  std::this_thread::sleep_for(50ms);
  shell.run_posted();
  EXPECT_EQ(shell.window.view->name, "pairing");
}

TEST_F(StatusWindowTest, AFailedDownloadOffersTheInstallAgainWithTheBarReset) {
  start_download();
  window->update_download_progress(0.4);
  shell.run_posted();
  ASSERT_NE(shell.element("cancel_download"), nullptr);
  shell.press("cancel_download");
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(shell.text("update_status"), "Cancelling\u2026");
  TrayListeners listeners(*window, {});
  listeners._on_update_error("Download/apply failed: The transfer was cancelled.");
  window->download_failed();
  shell.run_posted();
  EXPECT_EQ(shell.text("update_status"),
            "\u26a0\ufe0f Download/apply failed: The transfer was cancelled.");
  EXPECT_TRUE(shell.element("install")->enabled);
  EXPECT_EQ(shell.text("install"), "Install Update");
  EXPECT_EQ(shell.element("progress"), nullptr);
  EXPECT_EQ(shell.element("cancel_download"), nullptr);
  shell.press("install");
  EXPECT_EQ(downloads, (std::vector<std::string>{"0.3.0", "0.3.0"}));
  EXPECT_EQ(shell.element("progress")->fraction, 0);
}

TEST_F(StatusWindowTest, CloseHidesAndShowBringsBackTheSameView) {
  window->_show_update_view();
  shell.run_posted();
  shell.window.on_close();
  EXPECT_FALSE(shell.window.visible);
  window->show();
  shell.run_posted();
  EXPECT_TRUE(shell.window.visible);
  EXPECT_EQ(shell.window.view->name, "up_to_date");
}

TEST_F(StatusWindowTest, QuitDestroysTheWindowAndLaterPostsAreIgnored) {
  window->quit();
  shell.run_posted();
  EXPECT_TRUE(shell.window.destroyed);
  EXPECT_TRUE(shell.quitted);
  window->update_status("after");
  shell.run_posted();
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
}

TEST_F(StatusWindowTest, ListenersSetTheTexts) {
  int rebuilds = 0;
  TrayListeners listeners(*window, [&] { ++rebuilds; });
  start_download();
  listeners._on_update_progress(0.5);
  shell.run_posted();
  EXPECT_EQ(shell.text("update_status"), "Downloading\u2026 50%");
  listeners._on_update_error("Download failed: timeout");
  shell.run_posted();
  EXPECT_EQ(shell.text("update_status"), "\u26a0\ufe0f Download failed: timeout");
  EXPECT_FALSE(shell.element("install")->enabled);
  shell.press("back");  // the pairing view's own line resets on the way back
  listeners._on_update_found(info("0.3.0"));
  shell.run_posted();
  EXPECT_EQ(shell.text("status"), "\U0001f195 Update v0.3.0 available!");
  EXPECT_EQ(rebuilds, 1);
  listeners._on_update_error("boom");
  listeners._on_ws_change(true);
  shell.run_posted();
  EXPECT_EQ(shell.text("status"), CONNECTED);
  listeners._on_ws_change(false);
  shell.run_posted();
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
}

TEST_F(StatusWindowTest, ProgressStatusLineIsRoundedTiesToEven) {
  TrayListeners listeners(*window, {});
  for (auto [pct, text] : std::vector<std::pair<double, std::string>>{
           {0.57, "57%"}, {0.125, "12%"}, {0.135, "14%"}, {1.0, "100%"}}) {
    listeners._on_update_progress(pct);
    shell.run_posted();
    EXPECT_EQ(shell.text("status"), "\u2b07\ufe0f Downloading update\u2026 " + text) << pct;
  }
}

TEST_F(StatusWindowTest, ListenersFromOtherThreadsOnlyPost) {
  TrayListeners listeners(*window, {});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        listeners._on_ws_change((i + t) % 2 == 0);
        listeners._on_update_progress(i / 200.0);
        listeners._on_update_error("e");
      }
    });
  }
  for (auto& th : threads) th.join();
  // Nothing reached the window before the GUI thread ran the posts.
  EXPECT_EQ(shell.text("status"), WAITING_TEXT);
  listeners._on_ws_change(true);
  shell.run_posted();
  EXPECT_EQ(shell.text("status"), CONNECTED);
}

TEST_F(StatusWindowTest, BlockedInputLineFollowsTheForeground) {
  TrayListeners listeners(*window, {});
  using platform::ForegroundAccess;
  struct Step {
    std::optional<platform::ForegroundState> state;
    std::string line;
  };
  for (const Step& step : std::vector<Step>{
           {platform::ForegroundState{ForegroundAccess::elevated, "Task Manager", {}},
            "\u26a0\ufe0f Input blocked: Task Manager runs as administrator"},
           {platform::ForegroundState{ForegroundAccess::secure_desktop, {}, {}},
            "\u26a0\ufe0f Input blocked: a UAC prompt or the sign-in screen"},
           {platform::ForegroundState{ForegroundAccess::unknown, {}, "?"}, "<absent>"},
           {platform::ForegroundState{ForegroundAccess::elevated, "Setup", {}},
            "\u26a0\ufe0f Input blocked: Setup runs as administrator"},
           {std::nullopt, "<absent>"},
       }) {
    listeners._on_foreground_change(step.state);
    shell.run_posted();
    EXPECT_EQ(shell.text("input_blocked"), step.line);
  }
  // The line belongs to the pairing view: the update view does not show it,
  // and coming back shows it again.
  listeners._on_foreground_change(
      platform::ForegroundState{ForegroundAccess::secure_desktop, {}, {}});
  window->_show_update_view();
  shell.run_posted();
  EXPECT_EQ(shell.text("input_blocked"), "<absent>");
  shell.press("back");
  EXPECT_EQ(shell.text("input_blocked"),
            "\u26a0\ufe0f Input blocked: a UAC prompt or the sign-in screen");
}

}  // namespace
}  // namespace corvane::tray
