/*
 * Starts X servers, command-line tools and the recording client as child processes and learns
 * everything about them by polling their standard output. An XServer is ready once it has printed
 * its display number; that display string is then passed to Xephyr, to run_tool or to a Recorder,
 * which put it into the child's DISPLAY. A Recorder is ready once it has printed its first line,
 * and its later output is read again from the start at each query, so counts run from the
 * recorder's start. Failed starts throw, while failed tools and expired waits give an ordinary
 * return value for the test to judge.
 */
#include "tests/x11/x_server.hpp"

#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace corvane::testing::x11 {
namespace {

using namespace std::chrono_literals;

// Text after the last newline counts as a line too, so output caught in the middle of a write ends
// with an unfinished line. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Waits up to about ten seconds (200 rounds of 50 ms) for the number that -displayfd 1 makes the
// server print on standard output. The server picks a free number itself, so several can run side
// by side.
XServer::XServer(ProcessOptions options) {
  _process = std::make_unique<ReceiverProcess>(std::move(options), /*wait_listening=*/false);
  for (int i = 0; i < 200 && _display.empty(); ++i) {
    std::string out = _process->stdout_text();
    // Without the newline the number may be incomplete: "1" could still become "12". "12\n" gives
    // ":12".
    if (out.find('\n') != std::string::npos) _display = ":" + out.substr(0, out.find('\n'));
    if (!_process->running()) break;
    std::this_thread::sleep_for(50ms);
  }
  if (_display.empty()) {
    throw std::runtime_error("the X server did not start: " + _process->stderr_text());
  }
}

std::unique_ptr<XServer> XServer::xvfb(const std::string& screen, int depth) {
  ProcessOptions options;
  options.binary = CORVANE_XVFB;
  // The defaults make the screen argument "1920x1080x24". With -noreset the server keeps its state
  // when its last client leaves, which happens between one short-lived tool and the next.
  options.args = {"-displayfd", "1",         "-screen", "0", screen + "x" + std::to_string(depth),
                  "-noreset",   "-nolisten", "tcp"};
  return std::unique_ptr<XServer>(new XServer(std::move(options)));
}

std::unique_ptr<XServer> XServer::xephyr_xinerama(const std::string& parent,
                                                  const std::vector<std::string>& screens) {
  ProcessOptions options;
  options.binary = CORVANE_XEPHYR;
  options.args = {"-displayfd", "1"};
  for (const std::string& s : screens) {
    options.args.push_back("-screen");
    options.args.push_back(s);
  }
  for (const char* a : {"+xinerama", "-noreset", "-nolisten", "tcp"}) options.args.push_back(a);
  options.env["DISPLAY"] = parent;
  return std::unique_ptr<XServer>(new XServer(std::move(options)));
}

std::unique_ptr<XServer> XServer::xephyr_resizable(const std::string& parent,
                                                   const std::string& screen) {
  ProcessOptions options;
  options.binary = CORVANE_XEPHYR;
  options.args = {"-displayfd",  "1",        "-screen",   screen,
                  "-resizeable", "-noreset", "-nolisten", "tcp"};
  options.env["DISPLAY"] = parent;
  return std::unique_ptr<XServer>(new XServer(std::move(options)));
}

std::string run_tool(const std::string& display, const std::string& tool,
                     const std::vector<std::string>& args) {
  ProcessOptions options;
  options.binary = tool;
  options.args = args;
  options.env["DISPLAY"] = display;
  ReceiverProcess process(std::move(options), /*wait_listening=*/false);
  auto status = process.wait_exit(10s);
  // A timeout leaves status empty. A tool that succeeds but prints nothing gives the same "" as a
  // failure.
  if (!status || *status != 0) return {};
  return process.stdout_text();
}

std::pair<int, int> mouse_location(const std::string& display) {
  std::string out = run_tool(display, CORVANE_XDOTOOL, {"getmouselocation"});
  std::smatch m;
  // Output such as "x:116 y:16 screen:0" gives {116, 16}; a failed run gives empty output, which
  // does not match and so ends as {-1, -1}.
  if (!std::regex_search(out, m, std::regex(R"(x:(-?\d+) y:(-?\d+))"))) return {-1, -1};
  return {std::stoi(m[1]), std::stoi(m[2])};
}

long pointer_mask(const std::string& display) {
  std::string out = run_tool(display, CORVANE_X11_RECORDER, {"--pointer-mask"});
  return out.empty() ? -1 : std::stol(out);
}

Recorder::Recorder(const std::string& display) {
  ProcessOptions options;
  options.binary = CORVANE_X11_RECORDER;
  options.args = {};
  options.env["DISPLAY"] = display;
  _process = std::make_unique<ReceiverProcess>(std::move(options), /*wait_listening=*/false);
  for (int i = 0; i < 200; ++i) {
    // rfind with position 0 tests only the start of the text. The newline belongs to the test
    // because lines() drops the first line as a whole.
    if (_process->stdout_text().rfind("ready\n", 0) == 0) return;
    if (!_process->running()) break;
    std::this_thread::sleep_for(25ms);
  }
  throw std::runtime_error("the recorder did not start: " + _process->stderr_text());
}

std::vector<std::string> Recorder::lines() const {
  std::vector<std::string> all = split_lines(_process->stdout_text());
  if (!all.empty()) all.erase(all.begin());
  return all;
}

// Running out of time is no error: the caller gets what has arrived, which may be fewer lines than
// `count`, or more. `count` includes lines that earlier calls have already returned.
std::vector<std::string> Recorder::wait_lines(std::size_t count,
                                              std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (lines().size() < count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // A little longer, so that extra events would show too.
  std::this_thread::sleep_for(100ms);
  return lines();
}

std::size_t Recorder::text_count() const {
  std::size_t count = 0;
  for (const std::string& line : lines()) count += line.rfind("text ", 0) == 0;
  return count;
}

// `chars` is compared with the number of "text" lines, not with bytes, so a character of several
// UTF-8 bytes on one line counts once.
std::string Recorder::wait_text(std::size_t chars, std::chrono::milliseconds timeout) {
  auto collect = [this](std::size_t& seen) {
    std::string text;
    seen = 0;
    for (const std::string& line : lines()) {
      if (line.rfind("text ", 0) == 0) {
        // Only the five bytes of "text " are cut, so a typed space, sent as "text" and two spaces,
        // survives.
        text += line.substr(5);
        ++seen;
      }
    }
    return text;
  };
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::size_t seen = 0;
  while ((collect(seen), seen < chars) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // A little longer, so that extra characters would show too.
  std::this_thread::sleep_for(100ms);
  return collect(seen);
}

}  // namespace corvane::testing::x11
