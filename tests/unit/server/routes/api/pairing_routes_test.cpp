// The pairing routes on a real server over loopback, with the pairing
// manager's wall clock in the test's hand: what a page in the PC's own
// browser may not do, and the failed-confirmation budget across codes and
// client addresses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/driver_choice.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/instances.hpp"
#include "receiver/log.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/server.hpp"
#include "receiver/server/http/websocket.hpp"
#include "tests/support/http_client.hpp"
#include "tests/support/ws_client.hpp"

namespace fs = std::filesystem;
using namespace corvane;
using corvane::testing::HttpClient;
using corvane::testing::HttpReply;
using ::testing::HasSubstr;

namespace {

constexpr double T0 = 1700000000.5;

// The log as text, read under the sink's own lock while the server's
// thread logs.
class TextSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return _text;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    _text.append(line.data(), line.size());
  }
  void flush_() override {}

 private:
  std::string _text;
};

class PairingRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-routes-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    if (const char* old = std::getenv("LOCALAPPDATA")) saved_env_ = old;
    setenv("LOCALAPPDATA", root_.c_str(), 1);
    sink_ = std::make_shared<TextSink>();
    log::setup_logging(sink_);

    manager_ = std::make_unique<pairing::PairingManager>(root_, [this] { return now.load(); });
    platform_ = platform::select_platform([](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "CORVANE_PLATFORM") return "virtual";
      return std::nullopt;
    });
    driver_ = input::get_driver(*platform_);
    monitors_ = std::make_unique<input::MonitorManager>(input::monitor_platform(*platform_));
    apps_ = std::make_unique<apps::AppManager>(
        root_ / "apps.json", std::vector<apps::AppCandidate>{},
        [this](const std::string& program, const std::vector<std::string>& args) {
          return platform_->start_detached(program, args);
        });
    discovery_ = std::make_unique<discovery::DiscoveryServer>(discovery::DiscoveryConfig{});
    streamer_ = std::make_unique<desktop::DesktopStreamer>(desktop::streamer_platform(*platform_));
    context_ = std::make_unique<AppContext>(AppContext{.settings = settings_,
                                                       .loop = io_,
                                                       .platform = *platform_,
                                                       .pairing_manager = *manager_,
                                                       .driver = *driver_,
                                                       .monitor_manager = *monitors_,
                                                       .app_manager = *apps_,
                                                       .discovery_server = *discovery_,
                                                       .desktop_streamer = *streamer_});
    app_ = create_app(*context_);
    server_ = std::make_unique<http::Server>(io_, *app_);
    server_->listen("127.0.0.1", 0);
    port_ = server_->local_endpoints().front().port();
    // The receiver's own loop, whose drain after a stop lets sessions end
    // while the managers they use still exist.
    thread_ = std::thread([this] { run_server_loop(io_); });
  }

  void TearDown() override {
    // The ordered stop of a real receiver; a test that stopped the server
    // itself has already ended the loop, and this is a no-op then.
    request_server_shutdown(io_, *server_);
    thread_.join();
    server_.reset();
    app_.reset();
    log::setup_logging();
    if (saved_env_) {
      setenv("LOCALAPPDATA", saved_env_->c_str(), 1);
    } else {
      unsetenv("LOCALAPPDATA");
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }

  std::string fresh_code(HttpClient& client) {
    HttpReply reply = client.get("/api/pair");
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.json().value("code", "");
  }

  int confirm(HttpClient& client, const std::string& code) {
    return client.post_json("/api/pair/confirm", Json{{"code", code}}).status;
  }

  static std::string wrong(const std::string& code) {
    return code == "000000" ? "111111" : "000000";
  }

  std::size_t logged(const std::string& text) const {
    std::string all = sink_->text();
    std::size_t count = 0;
    for (std::size_t at = 0; (at = all.find(text, at)) != std::string::npos; ++at) ++count;
    return count;
  }

  std::atomic<double> now{T0};
  fs::path root_;
  std::optional<std::string> saved_env_;
  std::shared_ptr<TextSink> sink_;
  boost::asio::io_context io_{1};
  std::unique_ptr<pairing::PairingManager> manager_;
  config::Settings settings_{"127.0.0.1", {"0", 0}, {"0", 0}};
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<input::InputDriver> driver_;
  std::unique_ptr<input::MonitorManager> monitors_;
  std::unique_ptr<apps::AppManager> apps_;
  std::unique_ptr<discovery::DiscoveryServer> discovery_;
  std::unique_ptr<desktop::DesktopStreamer> streamer_;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<http::Application> app_;
  std::unique_ptr<http::Server> server_;
  int port_ = 0;
  std::thread thread_;
};

// Browsers send Sec-Fetch-Site on every request, also on an <img> load or a
// no-cors fetch that carries no Origin.
TEST_F(PairingRoutesTest, PairCodeOnlyForTheReceiversOwnPageOrTheAddressBar) {
  struct Case {
    std::optional<std::string> site;
    int status;
  };
  for (const Case& c : {Case{std::nullopt, 200}, Case{"none", 200}, Case{"same-origin", 200},
                        Case{"cross-site", 403}, Case{"same-site", 403}, Case{"", 403}}) {
    SCOPED_TRACE(c.site.value_or("(absent)"));
    HttpClient client(port_);
    std::optional<pairing::PairingCode> before = manager_->pending_code();
    corvane::testing::HeaderList headers;
    if (c.site) headers.emplace_back("Sec-Fetch-Site", *c.site);
    HttpReply reply = client.get("/api/pair", headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    if (c.status == 403) {
      EXPECT_EQ(reply.json(), (Json{{"detail", "origin_not_allowed"}}));
      std::optional<pairing::PairingCode> after = manager_->pending_code();
      EXPECT_EQ(after.has_value(), before.has_value());
      if (after && before) EXPECT_EQ(after->code, before->code) << "a code was made";
    }
  }
}

// Another site's page can neither read a token nor spend the budget: its
// guesses are refused before they count, and no reply carries CORS headers.
TEST_F(PairingRoutesTest, ConfirmOnlyFromTheReceiversOwnPage) {
  struct Case {
    const char* what;
    corvane::testing::HeaderList headers;  // "own" stands for the receiver's origin
    int status;
  };
  const std::vector<Case> cases = {
      {"no browser headers", {}, 200},
      {"own origin", {{"Origin", "own"}, {"Sec-Fetch-Site", "same-origin"}}, 200},
      {"foreign origin", {{"Origin", "http://evil.example"}}, 403},
      {"null origin", {{"Origin", "null"}}, 403},
      {"cross-site fetch", {{"Sec-Fetch-Site", "cross-site"}}, 403},
      {"own origin but cross-site", {{"Origin", "own"}, {"Sec-Fetch-Site", "cross-site"}}, 403},
  };
  HttpClient client(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    corvane::testing::HeaderList headers;
    for (const auto& [name, value] : c.headers) {
      headers.emplace_back(name, value == "own" ? "http://" + host() : value);
    }
    std::string code = fresh_code(client);
    if (c.status == 403) {
      for (int i = 0; i < pairing::MAX_FAILED_CONFIRMATIONS + 1; ++i) {
        HttpReply reply =
            client.post_json("/api/pair/confirm", Json{{"code", wrong(code)}}, headers);
        ASSERT_EQ(reply.status, 403);
        EXPECT_EQ(reply.json(), (Json{{"detail", "origin_not_allowed"}}));
      }
    }
    HttpReply reply = client.post_json("/api/pair/confirm", Json{{"code", code}}, headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    for (const auto& [name, value] : reply.headers) {
      EXPECT_NE(name.rfind("access-control-", 0), 0u) << name << ": " << value;
    }
    if (c.status == 403) {
      // The refused guesses burned neither the code nor the budget.
      EXPECT_EQ(confirm(client, code), 200);
    }
  }
  EXPECT_EQ(logged("Pairing paused"), 0u);
}

// Wrong codes across several codes, then even the right code is refused
// with 429 and the seconds left until the window has passed; the refused
// confirmations burn nothing.
TEST_F(PairingRoutesTest, WrongCodesPausePairingForTheClientUntilTheWindowPasses) {
  HttpClient client(port_);
  auto expect_paused = [&](const std::string& code, int retry_after) {
    HttpReply reply = client.post_json("/api/pair/confirm", Json{{"code", code}});
    EXPECT_EQ(reply.status, 429);
    EXPECT_EQ(reply.json(), (Json{{"detail", "pairing_paused"}, {"retry_after", retry_after}}));
    EXPECT_EQ(reply.header("retry-after"), std::to_string(retry_after));
  };
  std::string code;
  for (int i = 0; i < pairing::MAX_FAILED_CONFIRMATIONS_PER_CLIENT - 1; ++i) {
    if (i % pairing::MAX_ATTEMPTS == 0) code = fresh_code(client);
    ASSERT_EQ(confirm(client, wrong(code)), 401);
  }
  // The failure that starts the pause already says so.
  expect_paused(wrong(code), 600);
  now = T0 + 400;  // a code made now outlives the window
  code = fresh_code(client);
  for (int i = 0; i < pairing::MAX_ATTEMPTS + 2; ++i) expect_paused(code, 200);
  now = T0 + 400.5;
  expect_paused(code, 200);  // a part of a second left counts as a whole one
  EXPECT_EQ(logged("Pairing paused for 127.0.0.1 until"), 1u);

  // Other clients are not held up by one.
  HttpClient other(port_);
  other.set_source_address("127.0.0.2");
  EXPECT_EQ(confirm(other, fresh_code(client)), 200);

  now = T0 + pairing::FAILED_CONFIRMATION_WINDOW_S - 1;
  code = fresh_code(client);
  expect_paused(code, 1);
  now = T0 + pairing::FAILED_CONFIRMATION_WINDOW_S;
  EXPECT_EQ(confirm(client, code), 200) << "a refused confirmation counted an attempt";
}

TEST_F(PairingRoutesTest, FailuresFromManyAddressesPauseEveryone) {
  HttpClient getter(port_);
  std::string code = fresh_code(getter);
  int failed = 0;
  for (int address = 2; failed < pairing::MAX_FAILED_CONFIRMATIONS; ++address) {
    HttpClient guesser(port_);
    guesser.set_source_address("127.0.0." + std::to_string(address));
    for (int i = 0; i < 3 && failed < pairing::MAX_FAILED_CONFIRMATIONS; ++i, ++failed) {
      if (failed % pairing::MAX_ATTEMPTS == 0) code = fresh_code(getter);
      bool last = failed + 1 == pairing::MAX_FAILED_CONFIRMATIONS;
      ASSERT_EQ(confirm(guesser, wrong(code)), last ? 429 : 401);
    }
  }
  code = fresh_code(getter);
  HttpClient phone(port_);
  phone.set_source_address("127.0.0.99");
  EXPECT_EQ(confirm(phone, code), 429);
  EXPECT_EQ(confirm(phone, code), 429);
  EXPECT_EQ(logged("Pairing paused until"), 1u);
  now = T0 + pairing::FAILED_CONFIRMATION_WINDOW_S;
  code = fresh_code(getter);
  EXPECT_EQ(confirm(phone, code), 200);
}

// The server's shutdown closes the phone's socket with the code asked for:
// 1012 when the receiver restarts into an update, so that the web app
// reconnects at once.
TEST_F(PairingRoutesTest, ShutdownClosesThePhonesSocketWithTheCodeAskedFor) {
  HttpClient client(port_);
  HttpReply paired = client.post_json("/api/pair/confirm", Json{{"code", fresh_code(client)}});
  ASSERT_EQ(paired.status, 200) << paired.body;
  corvane::testing::WsClient ws;
  ASSERT_TRUE(ws.connect(port_, "/ws/control?token=" + paired.json().value("token", "")));
  ws.send_json({{"t", "hello"}});
  ASSERT_TRUE(ws.read_text());
  request_server_shutdown(io_, *server_, http::WS_CLOSE_SERVICE_RESTART);
  while (ws.read_text()) {
  }
  EXPECT_EQ(ws.close_code(), 1012);
}

}  // namespace
