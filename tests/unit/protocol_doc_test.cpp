// docs/protocol.md is the contract between the web app and the receiver:
// these tests hold it to the code. Every message type the control session
// dispatches, every route the application answers and every close code
// named in websocket.hpp must have its row, and every row must name
// something the code still has.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "receiver/apps/manager.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/discovery/server.hpp"
#include "receiver/input/driver_choice.hpp"
#include "receiver/input/monitors.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/app.hpp"
#include "receiver/server/http/application.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

const fs::path SOURCE_ROOT = CORVANE_SOURCE_ROOT;
const char* const DOC = "docs/protocol.md";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The lines of the section that opens with the level-2 heading `title`,
// up to the next level-2 heading.
std::vector<std::string> section_lines(const std::string& doc, const std::string& title) {
  std::vector<std::string> lines;
  std::istringstream in(doc);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) {
      inside = line == "## " + title;
      continue;
    }
    if (inside) lines.push_back(line);
  }
  return lines;
}

// The first cell of each table row of a section; header rows (those above
// a |---| rule) and rules left out.
std::vector<std::string> first_cells(const std::vector<std::string>& lines) {
  std::vector<std::string> cells;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("| ", 0) != 0) continue;
    if (i + 1 < lines.size() && lines[i + 1].rfind("|---", 0) == 0) continue;
    std::size_t end = line.find(" |", 2);
    if (end == std::string::npos) continue;
    cells.push_back(line.substr(2, end - 2));
  }
  return cells;
}

// Every `code` span of a text.
std::vector<std::string> code_spans(const std::string& text) {
  std::vector<std::string> spans;
  static const std::regex span("`([^`]+)`");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), span); it != std::sregex_iterator();
       ++it) {
    spans.push_back((*it)[1]);
  }
  return spans;
}

std::string join_path(const std::vector<std::string>& segments) {
  std::string path;
  for (const auto& segment : segments) path += "/" + segment;
  return path.empty() ? "/" : path;
}

std::string list(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += "\n  " + name;
  return out;
}

std::set<std::string> missing_from(const std::set<std::string>& wanted,
                                   const std::set<std::string>& present) {
  std::set<std::string> out;
  std::set_difference(wanted.begin(), wanted.end(), present.begin(), present.end(),
                      std::inserter(out, out.end()));
  return out;
}

// The application as start-up builds it, on the virtual platform, over a
// data folder of its own.
class ProtocolDocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "corvane-protocol-doc-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    doc_ = read_text(SOURCE_ROOT / DOC);
    ASSERT_FALSE(doc_.empty()) << "cannot read " << (SOURCE_ROOT / DOC);
  }

  void TearDown() override {
    app_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  http::Application& app() {
    platform_ = platform::select_platform([](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "CORVANE_PLATFORM") return "virtual";
      return std::nullopt;
    });
    pairing_ = std::make_unique<pairing::PairingManager>(root_);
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
                                                       .pairing_manager = *pairing_,
                                                       .driver = *driver_,
                                                       .monitor_manager = *monitors_,
                                                       .app_manager = *apps_,
                                                       .discovery_server = *discovery_,
                                                       .desktop_streamer = *streamer_});
    app_ = create_app(*context_);
    return *app_;
  }

  fs::path root_;
  std::string doc_;
  boost::asio::io_context io_;
  config::Settings settings_{"127.0.0.1", {"0", 0}, {"0", 0}};
  std::unique_ptr<platform::Platform> platform_;
  std::unique_ptr<pairing::PairingManager> pairing_;
  std::unique_ptr<input::InputDriver> driver_;
  std::unique_ptr<input::MonitorManager> monitors_;
  std::unique_ptr<apps::AppManager> apps_;
  std::unique_ptr<discovery::DiscoveryServer> discovery_;
  std::unique_ptr<desktop::DesktopStreamer> streamer_;
  std::unique_ptr<AppContext> context_;
  std::unique_ptr<http::Application> app_;
};

TEST_F(ProtocolDocTest, EveryMessageTypeTheSessionDispatchesHasARow) {
  server::ws::HandlerTable table;
  server::ws::register_control_handlers(table);
  std::vector<std::string> types = table.types();
  std::set<std::string> registered(types.begin(), types.end());
  ASSERT_TRUE(registered.count("hello"));

  std::set<std::string> documented;
  for (const std::string& cell : first_cells(section_lines(doc_, "Messages from the phone"))) {
    for (const std::string& type : code_spans(cell)) documented.insert(type);
  }
  EXPECT_TRUE(missing_from(registered, documented).empty())
      << DOC << " has no row under \"## Messages from the phone\" for these message types, "
      << "which the control session dispatches:" << list(missing_from(registered, documented));
  EXPECT_TRUE(missing_from(documented, registered).empty())
      << DOC << " documents these message types under \"## Messages from the phone\", "
      << "but no handler is registered for them:" << list(missing_from(documented, registered));
}

TEST_F(ProtocolDocTest, EveryRouteHasARow) {
  http::Application& application = app();
  std::set<std::string> routes;
  for (const http::Route& route : application.router().routes()) {
    routes.insert(route.method + " " + join_path(route.segments));
  }
  for (const std::string& path : application.websocket_paths()) routes.insert("GET " + path);
  ASSERT_TRUE(routes.count("GET /api/status"));

  std::set<std::string> documented;
  static const std::regex route_cell("^(GET|POST|PUT|PATCH|DELETE) /.*$");
  for (const char* title : {"REST routes", "The control WebSocket"}) {
    for (const std::string& cell : first_cells(section_lines(doc_, title))) {
      for (const std::string& span : code_spans(cell)) {
        if (std::regex_match(span, route_cell)) documented.insert(span);
      }
    }
  }
  EXPECT_TRUE(missing_from(routes, documented).empty())
      << DOC << " has no row (first cell `METHOD /path`) for these routes, "
      << "which the application answers:" << list(missing_from(routes, documented));
  EXPECT_TRUE(missing_from(documented, routes).empty())
      << DOC << " documents these routes, but the application has none such:"
      << list(missing_from(documented, routes));
}

// The close codes are constants side by side in websocket.hpp; each has its
// row in the close code table, with the constant's name.
TEST_F(ProtocolDocTest, EveryCloseCodeHasARow) {
  const fs::path header = SOURCE_ROOT / "receiver/server/http/websocket.hpp";
  std::string text = read_text(header);
  static const std::regex constant(R"(constexpr\s+std::uint16_t\s+(WS_CLOSE_\w+)\s*=\s*(\d+)\s*;)");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), constant);
       it != std::sregex_iterator(); ++it) {
    named.insert((*it)[2].str() + " " + (*it)[1].str());
  }
  ASSERT_TRUE(named.count("1000 WS_CLOSE_NORMAL")) << "no close codes found in " << header;

  // A row: | 1000 | `WS_CLOSE_NORMAL` | ...
  std::set<std::string> documented;
  static const std::regex row(R"(^\| (\d{4}) \| `(WS_CLOSE_\w+)` \|.*)");
  for (const std::string& line : section_lines(doc_, "Close codes")) {
    std::smatch m;
    if (std::regex_match(line, m, row)) documented.insert(m[1].str() + " " + m[2].str());
  }
  EXPECT_TRUE(missing_from(named, documented).empty())
      << DOC << " has no row `| code | `NAME` | ...` under \"## Close codes\" for these "
      << "constants of websocket.hpp:" << list(missing_from(named, documented));
  EXPECT_TRUE(missing_from(documented, named).empty())
      << DOC << " lists these close codes, which websocket.hpp does not name:"
      << list(missing_from(documented, named));
}

}  // namespace
