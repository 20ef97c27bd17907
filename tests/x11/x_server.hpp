#pragma once
// The X servers the X11 tests run against, each started by the test that
// needs it: Xvfb, or Xephyr inside another display; and the command-line
// X tools and the recording client run on them.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/receiver_process.hpp"

namespace corvane::testing::x11 {

class XServer {
 public:
  // Xvfb with one screen of `screen` (WIDTHxHEIGHT) at `depth` bits.
  static std::unique_ptr<XServer> xvfb(const std::string& screen = "1920x1080", int depth = 24);
  // Xephyr on `parent` with one screen per entry, joined by Xinerama, and
  // RandR left on (it then reports one monitor for both).
  static std::unique_ptr<XServer> xephyr_xinerama(const std::string& parent,
                                                  const std::vector<std::string>& screens);

  // Xephyr on `parent` with one screen that RandR may resize (xrandr -s)
  // to the sizes Xephyr offers: 1024x768 up to 1600x1200.
  static std::unique_ptr<XServer> xephyr_resizable(const std::string& parent,
                                                   const std::string& screen);

  const std::string& display() const { return _display; }

 private:
  XServer(ProcessOptions options);
  std::unique_ptr<ReceiverProcess> _process;
  std::string _display;
};

// Runs a tool on `display` and returns its standard output ("" when it
// fails or takes longer than ten seconds).
std::string run_tool(const std::string& display, const std::string& tool,
                     const std::vector<std::string>& args);

// xdotool getmouselocation's x and y.
std::pair<int, int> mouse_location(const std::string& display);

// The pointer's button and modifier mask (Button1Mask, ShiftMask, ...);
// -1 when it cannot be read.
long pointer_mask(const std::string& display);

// The recording client (tests/x11/recorder) on a display, ready when made.
class Recorder {
 public:
  explicit Recorder(const std::string& display);
  // The lines after "ready".
  std::vector<std::string> lines() const;
  // Waits until at least `count` lines have arrived; returns them.
  std::vector<std::string> wait_lines(std::size_t count,
                                      std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // The text of the "text" lines joined, after waiting for `chars` of them.
  std::string wait_text(std::size_t chars,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // How many "text" lines have arrived.
  std::size_t text_count() const;

 private:
  std::unique_ptr<ReceiverProcess> _process;
};

}  // namespace corvane::testing::x11
