// Tray mode of the real binary on the virtual shell: the window and the menu
// as journal lines, menu choices and button presses through the control
// file, Quit, and a port already taken.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <algorithm>
#include <csignal>

#include "receiver/json.hpp"
#include "receiver/utils.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<Json> journal_lines(const std::filesystem::path& path) {
  std::vector<Json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(Json::parse(line));
  }
  return lines;
}

// Index of the first line from `from` whose call is `call` and that passes
// `match`; -1 when there is none.
int find_call(const std::vector<Json>& lines, const std::string& call,
              const std::function<bool(const Json&)>& match = {}, int from = 0) {
  for (int i = from; i < static_cast<int>(lines.size()); ++i) {
    if (lines[i].value("call", "") == call && (!match || match(lines[i]))) return i;
  }
  return -1;
}

// The element with this id in a journalled view.
const Json* element(const Json& node, const std::string& id) {
  if (node.value("id", "") == id) return &node;
  if (node.contains("children")) {
    for (const auto& child : node["children"]) {
      if (const Json* found = element(child, id)) return found;
    }
  }
  return nullptr;
}

std::string _format(const std::string& code) { return code.substr(0, 3) + "  " + code.substr(3); }

const Json* menu_item(const Json& menu, const std::string& text) {
  for (const auto& item : menu) {
    if (item.value("text", "") == text) return &item;
  }
  return nullptr;
}

class TrayMode : public ::testing::Test {
 protected:
  TrayMode() { std::ofstream(control()).flush(); }

  ProcessOptions options() {
    return {.args = {},
            .env = {{"CORVANE_VIRTUAL_JOURNAL", journal().string()},
                    {"CORVANE_VIRTUAL_SHELL_CONTROL", control().string()},
                    {"XDG_CONFIG_HOME", (dir.path() / "config").string()}}};
  }
  std::filesystem::path journal() const { return dir.path() / "journal.jsonl"; }
  std::filesystem::path control() const { return dir.path() / "control.jsonl"; }

  void send(const Json& command) {
    std::ofstream(control(), std::ios::app) << command.dump() << "\n";
  }
  // Waits until the journal holds a line that matches, after line `from`.
  int wait_call(const std::string& call, const std::function<bool(const Json&)>& match = {},
                int from = 0) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      int i = find_call(journal_lines(journal()), call, match, from);
      if (i >= 0) return i;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no " << call << " in the journal:\n" << read_file(journal());
    return -1;
  }
  Json line(int i) { return journal_lines(journal()).at(static_cast<std::size_t>(i)); }
  int size() { return static_cast<int>(journal_lines(journal()).size()); }

  TempDir dir;
};

TEST_F(TrayMode, StartsWindowThenTrayAndLogsTheUrlWithoutTheCode) {
  ReceiverProcess receiver(options());
  const int menu_at = wait_call("tray_menu");
  const auto lines = journal_lines(journal());
  const int view_at = find_call(lines, "window_view");
  ASSERT_GE(view_at, 0);
  EXPECT_LT(find_call(lines, "window_create"), view_at);
  EXPECT_LT(view_at, find_call(lines, "tray_start"));
  EXPECT_LT(find_call(lines, "tray_start"), menu_at);
  EXPECT_EQ(lines[menu_at]["reason"], "start");

  const Json& view = lines[view_at]["view"];
  const std::string url = "http://" + utils::get_lan_ip() + ":" + std::to_string(receiver.port());
  EXPECT_EQ(view["name"], "pairing");
  EXPECT_EQ((*element(view["root"], "url"))["text"], url);
  std::string code = (*element(view["root"], "code"))["text"];
  ASSERT_EQ(code.size(), 8u) << code;
  code.erase(3, 2);

  // The start-up line names the URL; no line carries the code.
  ASSERT_TRUE(receiver.wait_for_log("Server listening"));
  const std::string log = receiver.stderr_text();
  EXPECT_NE(log.find("INFO      receiver.tray  Corvane v0.2.46 running at " + url + "\n"),
            std::string::npos)
      << log;
  EXPECT_LT(log.find("running at"), log.find("Discovery server started"));
  EXPECT_EQ(log.find(code), std::string::npos) << log;
  // The same lines go to corvane.log in the data folder.
  const std::string file = read_file(receiver.data_dir() / "corvane.log");
  EXPECT_NE(file.find("Corvane v0.2.46 running at " + url + "\n"), std::string::npos) << file;
  EXPECT_EQ(file.find(code), std::string::npos) << file;

  // The code shown is the pending one.
  HttpClient client(receiver.port());
  EXPECT_EQ(client.post_json("/api/pair/confirm", Json{{"code", code}}).status, 200);

  const Json& menu = lines[menu_at]["menu"];
  EXPECT_EQ(menu.size(), 8u);
  EXPECT_EQ((*menu_item(menu, "Allow clipboard"))["children"][1]["text"], "PC to phone");
  EXPECT_EQ((*menu_item(menu, "Show"))["default"], true);
  EXPECT_FALSE((*menu_item(menu, "Start at Sign-in")).contains("ticked"));
  EXPECT_EQ((*menu_item(menu, "LAN Discovery"))["ticked"], true);
  EXPECT_EQ((*menu_item(menu, "Trusted Devices"))["children"][0]["text"], "No trusted devices");
}

// The code the window shows, its expiry line and the QR's code, from the
// last pairing view journalled after line `from` whose code is not `old`.
struct ShownCode {
  std::string code, expiry;
};

TEST_F(TrayMode, WindowRenewsItsCodeWhenThePendingOneEnds) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  HttpClient client(receiver.port());
  auto shown_after = [&](const std::string& old, int from) {
    int at = wait_call(
        "window_view",
        [&](const Json& l) {
          const Json* code = element(l["view"]["root"], "code");
          return l["view"]["name"] == "pairing" && code && (*code)["text"] != old &&
                 element(l["view"]["root"], "code_expiry");
        },
        from);
    if (at < 0) return ShownCode{};
    const Json root = line(at)["view"]["root"];
    std::string code = (*element(root, "code"))["text"];
    code.erase(3, 2);
    return ShownCode{code, (*element(root, "code_expiry"))["text"]};
  };

  // The first code, with its expiry under it.
  ShownCode first = shown_after("", 0);
  ASSERT_EQ(first.code.size(), 6u);
  EXPECT_THAT(first.expiry, ::testing::MatchesRegex("Expires at [0-9]{2}:[0-9]{2}:[0-9]{2}"));

  // Used by a phone: the window moves on to a fresh code that works.
  int from = size();
  ASSERT_EQ(client.post_json("/api/pair/confirm", Json{{"code", first.code}}).status, 200);
  ShownCode second = shown_after(_format(first.code), from);
  ASSERT_EQ(second.code.size(), 6u);
  EXPECT_NE(second.code, first.code);

  // Burnt by five wrong tries: a fresh one again, which pairs.
  from = size();
  const std::string wrong = second.code == "000000" ? "111111" : "000000";
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(client.post_json("/api/pair/confirm", Json{{"code", wrong}}).status, 401);
  }
  ShownCode third = shown_after(_format(second.code), from);
  ASSERT_EQ(third.code.size(), 6u);
  EXPECT_EQ(client.post_json("/api/pair/confirm", Json{{"code", third.code}}).status, 200);
}

TEST_F(TrayMode, MenuChoicesAndButtonsActOnTheRunningReceiver) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  HttpClient client(receiver.port());
  const std::string token = pair_device(client, "Phone");
  auto devices =
      client.get("/api/devices", {{"Authorization", "Bearer " + token}}).json()["devices"];
  const std::string label = "Phone (" + devices[0]["device_id"].get<std::string>() + ")";

  int from = size();
  send({{"menu", {"Trusted Devices", label, "Revoke"}}});
  int chosen = wait_call("menu_choice", {}, from);
  EXPECT_EQ(line(chosen)["outcome"], "ran");
  // The rebuilt menu no longer lists the device, and its token is void.
  int rebuilt = wait_call(
      "tray_menu", [](const Json& l) { return l["reason"] == "update"; }, from);
  EXPECT_EQ((*menu_item(line(rebuilt)["menu"], "Trusted Devices"))["children"][0]["text"],
            "No trusted devices");
  EXPECT_EQ(client.get("/api/devices", {{"Authorization", "Bearer " + token}}).status, 401);

  send({{"menu", {"LAN Discovery"}}});
  ASSERT_TRUE(receiver.wait_for_log("Discovery server stopped"));
  from = size();
  send({{"menu", {"Trusted Devices", "No trusted devices"}}});
  EXPECT_EQ(line(wait_call("menu_choice", {}, from))["outcome"], "disabled");
  const Json menu = line(wait_call("tray_menu", {}, from))["menu"];
  EXPECT_FALSE(menu[1].contains("ticked"));

  // The window: Copy URL, the update view from the tray and back.
  from = size();
  send({{"press", "copy_url"}});
  const std::string url = "http://" + utils::get_lan_ip() + ":" + std::to_string(receiver.port());
  EXPECT_EQ(line(wait_call("set_clipboard", {}, from))["text"], url);
  send({{"close", true}});
  wait_call("window_hide", {}, from);
  send({{"click_icon", true}});
  int shown = wait_call("tray_click", {}, from);
  EXPECT_EQ(line(shown)["path"][0], "Show");
  wait_call("window_show", {}, shown);
  from = size();
  send({{"menu", {"Updates", "Check for Updates"}}});
  wait_call(
      "window_view", [](const Json& l) { return l["view"]["name"] == "update_checking"; }, from);
  // No update feed in this build: the check fails and says why.
  int failed = wait_call(
      "window_view", [](const Json& l) { return l["view"]["name"] == "update_failed"; }, from);
  EXPECT_NE(line(failed).dump().find("This build has no update feed"), std::string::npos);
  from = size();
  send({{"press", "back"}});
  wait_call(
      "window_view", [](const Json& l) { return l["view"]["name"] == "pairing"; }, from);
}

TEST_F(TrayMode, QuitStopsEverythingInOrderAndEnds) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  ASSERT_TRUE(receiver.wait_for_log("Server listening"));
  send({{"menu", {"Quit"}}});
  EXPECT_EQ(receiver.wait_exit(10s), 0);
  EXPECT_FALSE(port_accepts(receiver.port()));

  const std::string log = receiver.stderr_text();
  const auto quitting = log.find("Quitting");
  ASSERT_NE(quitting, std::string::npos) << log;
  const auto discovery = log.find("Discovery server stopped", quitting);
  const auto server = log.find("Server stopped", quitting);
  ASSERT_NE(discovery, std::string::npos) << log;
  ASSERT_NE(server, std::string::npos) << log;
  EXPECT_LT(discovery, server);

  const auto lines = journal_lines(journal());
  const int chosen = find_call(lines, "menu_choice");
  const int destroyed = find_call(lines, "window_destroy");
  const int tray_stop = find_call(lines, "tray_stop");
  // The window is destroyed on the GUI thread and the icon removed on the
  // tray thread: both after the choice, in either order.
  ASSERT_GE(chosen, 0);
  EXPECT_LT(chosen, destroyed);
  EXPECT_LT(chosen, tray_stop);
  EXPECT_LT(destroyed, find_call(lines, "gui_quit"));
}

TEST_F(TrayMode, PortAlreadyTakenEndsOnlyTheServer) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ProcessOptions opts = options();
  opts.env["CORVANE_PORT"] = std::to_string(ntohs(addr.sin_port));
  ReceiverProcess receiver(opts, false);

  ASSERT_TRUE(receiver.wait_for_log("The server cannot run")) << receiver.stderr_text();
  wait_call("tray_menu");
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(receiver.running());
  int from = size();
  send({{"menu", {"Show"}}});
  wait_call("window_show", {}, from);
  send({{"menu", {"Quit"}}});
  EXPECT_EQ(receiver.wait_exit(10s), 0);
  ::close(fd);
}

// While a phone is connected the window names it under the status line.
TEST_F(TrayMode, WindowNamesTheConnectedPhone) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  HttpClient client(receiver.port());
  const std::string token = pair_device(client, "Pixel 7");
  auto has_device = [](const Json& l) {
    return l["view"]["name"] == "pairing" && element(l["view"]["root"], "connected_device");
  };
  int from = size();
  {
    WsClient ws;
    ASSERT_TRUE(ws.connect(receiver.port(), "/ws/control?token=" + token));
    int at = wait_call("window_view", has_device, from);
    ASSERT_GE(at, 0);
    const Json root = line(at)["view"]["root"];
    EXPECT_EQ((*element(root, "connected_device"))["text"], "\U0001f4f1 Pixel 7");
    EXPECT_EQ((*element(root, "status"))["text"], "\u2705 Controller connected!");
    from = size();
  }
  int gone = wait_call(
      "window_view",
      [&](const Json& l) { return l["view"]["name"] == "pairing" && !has_device(l); }, from);
  ASSERT_GE(gone, 0);
}

// The menu turns start at sign-in on and off (the autostart entry that
// stands in for the Run key, started with --background), and Revoke All
// asks first: "no" keeps every device.
TEST_F(TrayMode, MenuSwitchesStartAtSignInAndConfirmsRevokeAll) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  const fs::path entry = dir.path() / "config" / "autostart" / "Corvane.desktop";
  int from = size();
  send({{"menu", {"Start at Sign-in"}}});
  int rebuilt = wait_call(
      "tray_menu", [](const Json& l) { return l["reason"] == "update"; }, from);
  EXPECT_EQ((*menu_item(line(rebuilt)["menu"], "Start at Sign-in"))["ticked"], true);
  ASSERT_TRUE(fs::exists(entry));
  EXPECT_NE(read_file(entry).find("\" --background\n"), std::string::npos) << read_file(entry);
  from = size();
  send({{"menu", {"Start at Sign-in"}}});
  wait_call(
      "tray_menu", [](const Json& l) { return l["reason"] == "update"; }, from);
  EXPECT_FALSE(fs::exists(entry));

  HttpClient client(receiver.port());
  const std::string token = pair_device(client, "Phone");
  send({{"confirm", false}});
  from = size();
  send({{"menu", {"Trusted Devices", "Revoke All"}}});
  int asked = wait_call("confirm", {}, from);
  EXPECT_EQ(line(asked)["question"],
            "Revoke all 1 trusted device(s)? Each phone will have to pair again.");
  EXPECT_EQ(client.get("/api/devices", {{"Authorization", "Bearer " + token}}).status, 200);
  send({{"confirm", true}});
  from = size();
  send({{"menu", {"Trusted Devices", "Revoke All"}}});
  wait_call(
      "tray_menu", [](const Json& l) { return l["reason"] == "update"; }, from);
  EXPECT_EQ(client.get("/api/devices", {{"Authorization", "Bearer " + token}}).status, 401);
}

// "Allow clipboard" in the menu: PC to phone turned on is saved in
// settings.json and a phone's clipboard_get is answered from then on.
TEST_F(TrayMode, AllowClipboardPcToPhoneIsSavedAndHonoured) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  HttpClient client(receiver.port());
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver.port(), "/ws/control?token=" + pair_device(client, "Phone")));
  ws.send_json({{"t", "clipboard_get"}});
  EXPECT_EQ(ws.read_json().value_or(Json()), (Json{{"t", "clipboard"}, {"disabled", true}}));

  const int from = size();
  send({{"menu", {"Allow clipboard", "PC to phone"}}});
  const int rebuilt = wait_call(
      "tray_menu", [](const Json& l) { return l["reason"] == "update"; }, from);
  EXPECT_EQ((*menu_item(line(rebuilt)["menu"], "Allow clipboard"))["children"][1]["ticked"], true);
  EXPECT_EQ(Json::parse(read_file(receiver.data_dir() / "settings.json")),
            (Json{{"clipboard", {{"phone_to_pc", true}, {"pc_to_phone", true}}}}));
  ws.send_json({{"t", "clipboard_get"}});
  EXPECT_EQ(ws.read_json().value_or(Json()), (Json{{"t", "clipboard"}, {"text", ""}}));
}

// Started at sign-in (--background): in the tray, the window hidden until
// the icon is clicked.
TEST_F(TrayMode, BackgroundStartKeepsTheWindowHiddenUntilAskedFor) {
  ProcessOptions opts = options();
  opts.args = {"--background"};
  ReceiverProcess receiver(opts);
  wait_call("tray_menu");
  EXPECT_EQ(find_call(journal_lines(journal()), "window_show"), -1);
  const int from = size();
  send({{"click_icon", true}});
  wait_call("window_show", {}, from);
}

// SIGTERM, SIGINT and the end of the user's session end tray mode as Quit
// does: the phone gets its close 1001, the pid file goes, status 0.
class TrayModeEnd : public TrayMode, public ::testing::WithParamInterface<std::string> {};

TEST_P(TrayModeEnd, EndsInOrderWithTheControllerClosedAndThePidFileGone) {
  ReceiverProcess receiver(options());
  wait_call("tray_menu");
  const fs::path pid_file = receiver.data_dir() / "receiver.pid";
  ASSERT_EQ(read_file(pid_file), std::to_string(receiver.pid()) + "\n");
  HttpClient client(receiver.port());
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver.port(), "/ws/control?token=" + pair_device(client)));
  ws.send_json({{"t", "key_down"}, {"key", "shift"}});
  std::thread phone([&] {
    while (ws.read_text(10s)) {
    }
  });
  std::this_thread::sleep_for(100ms);

  if (GetParam() == "SIGTERM") {
    receiver.send_signal(SIGTERM);
  } else if (GetParam() == "SIGINT") {
    receiver.send_signal(SIGINT);
  } else {
    send({{"end_session", true}});
  }
  auto status = receiver.wait_exit(15s);
  phone.join();
  EXPECT_EQ(status, 0) << receiver.stderr_text();
  EXPECT_EQ(ws.close_code(), 1001);
  EXPECT_FALSE(fs::exists(pid_file));
  const std::string log = receiver.stderr_text();
  EXPECT_LT(log.find("Quitting"), log.find("Server stopped")) << log;
  if (GetParam() == "session") {
    // Everything ended before the session-end message was answered.
    const auto lines = journal_lines(journal());
    const int done = find_call(lines, "window_end_session_done");
    ASSERT_GE(done, 0);
    EXPECT_GT(done, find_call(lines, "window_end_session"));
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, TrayModeEnd, ::testing::Values("SIGTERM", "SIGINT", "session"),
                         [](const auto& info) { return info.param; });

// A second start on the same data folder: tray mode brings the first one's
// window to the front and ends; headless says that one runs and ends with
// status 3. The first keeps its pid file and its code.
TEST_F(TrayMode, SecondStartHandsOverToTheRunningReceiver) {
  ReceiverProcess first(options());
  wait_call("tray_menu");
  const fs::path pid_file = first.data_dir() / "receiver.pid";
  send({{"close", true}});
  wait_call("window_hide");

  ProcessOptions again = options();
  again.data_root = first.data_root();
  again.env["CORVANE_PORT"] = std::to_string(free_port());
  const int from = size();
  {
    ReceiverProcess second(again, /*wait_listening=*/false);
    EXPECT_EQ(second.wait_exit(10s), 0) << second.stderr_text();
  }
  wait_call("window_show", {}, from);

  again.args = {"--headless"};
  ReceiverProcess headless(again, /*wait_listening=*/false);
  EXPECT_EQ(headless.wait_exit(10s), 3);
  EXPECT_THAT(headless.stderr_text(),
              ::testing::HasSubstr("Corvane is already running for this user"));
  EXPECT_EQ(headless.stdout_text(), "") << "no banner, no code";

  EXPECT_TRUE(first.running());
  EXPECT_EQ(read_file(pid_file), std::to_string(first.pid()) + "\n");
  // Only the first one's window and icon were ever made.
  const auto lines = journal_lines(journal());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const Json& l) { return l.value("call", "") == "window_create"; }),
            1);
  send({{"menu", {"Quit"}}});
  EXPECT_EQ(first.wait_exit(10s), 0);
  EXPECT_FALSE(fs::exists(pid_file));

  // Once it has ended, a start goes ahead.
  ReceiverProcess later(again);
  EXPECT_TRUE(later.running());
}

}  // namespace
}  // namespace corvane::testing
