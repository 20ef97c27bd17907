#pragma once
// What the desktop stream's tests share: a capture session over a known
// picture, the decoding of a frame, a PNG writer, a log sink that collects
// lines, and the worked example's stream configuration.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spng.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/ostream_sink.h>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/desktop/stream_config.hpp"
#include "receiver/desktop/streamer.hpp"
#include "receiver/image/icon.hpp"
#include "receiver/image/overlay.hpp"
#include "receiver/image/ycc_image.hpp"
#include "receiver/log.hpp"
#include "receiver/platform/capture.hpp"
#include "receiver/platform/virtual/capture.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::platform {
inline void PrintTo(const CaptureArea& a, std::ostream* out) {
  *out << "(" << a.left << ", " << a.top << ", " << a.width << " x " << a.height << ")";
}
inline void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
}  // namespace corvane::platform

namespace corvane::desktop::fixture {

namespace fs = std::filesystem;
namespace asio = boost::asio;
using namespace std::chrono_literals;
using image::Ycc;
using platform::CaptureArea;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

inline std::int32_t read_le32(const std::string& bytes, std::size_t offset) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[offset + i])) << (8 * i);
  }
  return static_cast<std::int32_t>(v);
}

inline std::array<std::int32_t, 4> header_of(const std::string& frame) {
  return {read_le32(frame, 0), read_le32(frame, 4), read_le32(frame, 8), read_le32(frame, 12)};
}

struct Decoded {
  int width = 0, height = 0, subsampling = -1;
  bool baseline = false;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return Rgb{rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decodes the JPEG after a frame's 16-byte header.
inline Decoded decode_frame(const std::string& frame) {
  Decoded d;
  const auto* jpeg = reinterpret_cast<const unsigned char*>(frame.data()) + FRAME_HEADER_SIZE;
  auto size = static_cast<unsigned long>(frame.size() - FRAME_HEADER_SIZE);
  tjhandle handle = tjInitDecompress();
  int colorspace = 0;
  EXPECT_EQ(
      tjDecompressHeader3(handle, jpeg, size, &d.width, &d.height, &d.subsampling, &colorspace), 0);
  d.rgb.resize(static_cast<std::size_t>(d.width) * d.height * 3);
  EXPECT_EQ(tjDecompress2(handle, jpeg, size, d.rgb.data(), d.width, 0, d.height, TJPF_RGB, 0), 0);
  tjDestroy(handle);
  // A baseline file has a SOF0 marker; markers are the only FF bytes not
  // followed by 00 in the coded data.
  for (std::size_t i = 0; i + 1 < size; ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) d.baseline = true;
  }
  return d;
}

inline double luma(Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

inline void write_png(const fs::path& path, int w, int h,
                      const std::function<std::array<std::uint8_t, 4>(int, int)>& pixel) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      auto p = pixel(x, y);
      std::copy(p.begin(), p.end(), rgba.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4);
    }
  }
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = static_cast<std::uint32_t>(w);
  ihdr.height = static_cast<std::uint32_t>(h);
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  spng_set_ihdr(ctx, &ihdr);
  ASSERT_EQ(spng_encode_image(ctx, rgba.data(), rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  std::size_t len = 0;
  int err = 0;
  void* png = spng_get_png_buffer(ctx, &len, &err);
  ASSERT_NE(png, nullptr);
  std::ofstream(path, std::ios::binary)
      .write(static_cast<const char*>(png), static_cast<std::streamsize>(len));
  std::free(png);
  spng_ctx_free(ctx);
}

// A capture session over a picture given as a function of the
// virtual-screen position. It records every grab, and can hold grabs until
// released.
class PatternCapture final : public platform::CaptureSession {
 public:
  using Pattern = std::function<Rgb(std::int64_t, std::int64_t)>;
  PatternCapture(std::vector<CaptureArea> monitors, Pattern pattern)
      : _monitors(std::move(monitors)), _pattern(std::move(pattern)) {}

  std::vector<CaptureArea> monitors() override { return _monitors; }

  void grab(const CaptureArea& area, platform::CapturedImage& out) override {
    {
      std::unique_lock lock(mutex);
      grabs.push_back(area);
      changed.notify_all();
      changed.wait(lock, [this] { return !hold; });
    }
    out.allocate(area.width, area.height, platform::PixelLayout::rgb24);
    for (int y = 0; y < area.height; ++y) {
      std::uint8_t* row = out.row(y);
      for (int x = 0; x < area.width; ++x) {
        Rgb c = _pattern(area.left + x, area.top + y);
        row[x * 3] = static_cast<std::uint8_t>(c.r);
        row[x * 3 + 1] = static_cast<std::uint8_t>(c.g);
        row[x * 3 + 2] = static_cast<std::uint8_t>(c.b);
      }
    }
  }

  // Unset: the capture cannot tell (the default); else its answer.
  bool may_have_changed(const CaptureArea& area) override {
    return !drawn_since_grab.has_value() || *drawn_since_grab || area.width == 0;
  }

  std::size_t grab_count() {
    std::lock_guard lock(mutex);
    return grabs.size();
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<CaptureArea> grabs;
  bool hold = false;
  std::optional<bool> drawn_since_grab;

 private:
  std::vector<CaptureArea> _monitors;
  Pattern _pattern;
};

// Capture-facility lists: the bounding box, then the monitors.
inline std::vector<CaptureArea> one_monitor(CaptureArea m) { return {m, m}; }

inline Rgb dark(std::int64_t, std::int64_t) { return Rgb{20, 30, 40}; }

// Collects log lines as "level|message" from any thread.
class LogLines final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<std::string> lines() {
    std::lock_guard lock(this->mutex_);
    return _lines;
  }
  int count(const std::string& text) {
    int n = 0;
    for (const auto& line : lines()) n += line.find(text) != std::string::npos;
    return n;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    _lines.push_back(std::string(spdlog::level::to_string_view(msg.level).data()) + "|" +
                     std::string(msg.payload.data(), msg.payload.size()));
  }
  void flush_() override {}

 private:
  std::vector<std::string> _lines;
};

inline bool wait_until(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 5s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

inline StreamConfig worked_example_config() {
  StreamConfig config;
  config.zoom = 2.0;
  config.quality = 85;
  config.phone_w = 390;
  config.phone_h = 700;
  return config;
}

}  // namespace corvane::desktop::fixture
