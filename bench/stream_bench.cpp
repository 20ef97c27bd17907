// Figures for the desktop stream: the time of one frame split by stage
// (capture, colour conversion, resize with its whole-factor shrink, overlay,
// encode) beside the JPEG encode of the same picture alone and beside a
// direct Lanczos resize from the grabbed RGB pixels (time and PSNR), for the worked example (800 x
// 600, zoom 2, a 390 x 700 phone) and a 1920 x 1080 monitor at zoom 1 and 2; then the sustained
// frame rate over a loopback WebSocket from the real receiver at 60 fps asked.
//
//   stream_bench [frames=200] [stream_seconds=5]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/image/jpeg_encoder.hpp"
#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/resampler.hpp"
#include "receiver/json.hpp"
#include "receiver/platform/virtual/capture.hpp"
#include "receiver/platform/virtual/desktop.hpp"

#include "bench/loopback.hpp"
#include "tests/support/receiver_process.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

using namespace corvane;

double ms(std::chrono::nanoseconds d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Case {
  const char* name;
  const char* monitors;
  double zoom;
  int pointer_x, pointer_y;
};

void bench_frames(const Case& c, int frames, unsigned threads) {
  auto desktop = std::make_shared<platform::VirtualDesktop>(platform::VirtualDesktopConfig{
      platform::parse_virtual_monitors(c.monitors), "", false, platform::steady_clock_ns});
  platform::VirtualCaptureSession capture(desktop);
  platform::CaptureArea monitor = capture.monitors().at(1);
  desktop::IconCache icons(desktop::default_cursor_icon_path());
  desktop::FrameBuilder builder(icons, threads);
  desktop::StreamConfig config;
  config.zoom = c.zoom;
  config.phone_w = 390;
  config.phone_h = 700;

  // The origin settled on its target, as after the first frames.
  desktop::Origin origin;
  for (int i = 0; i < 100; ++i)
    desktop::plan_frame(config, origin, monitor.width, monitor.height, c.pointer_x, c.pointer_y);
  std::vector<double> total, capture_ms, convert, resize, shrink, overlay, encode, encode_alone,
      direct, direct_resize;
  std::size_t bytes = 0;
  desktop::FramePlan plan;
  image::JpegEncoder alone;
  // The former path beside it, in the same run: Lanczos straight from the
  // grabbed RGB pixels (converting on the way), then the encode.
  image::LanczosScaler direct_scaler(threads);
  image::JpegEncoder direct_encoder;
  platform::CapturedImage grabbed;
  image::YccImage reference;
  image::Resampler resampler(threads);
  // The previous plane resize (the scaling library on the planes) beside it.
  image::Resampler library_resampler(threads, image::ResizePath::library_planes);
  image::YccImage resampled, library_resampled;
  std::vector<double> resample_new, resample_library;
  double worst_psnr = std::numeric_limits<double>::infinity();
  double worst_library_psnr = std::numeric_limits<double>::infinity();
  for (int i = 0; i < frames + 5; ++i) {
    plan = desktop::plan_frame(config, origin, monitor.width, monitor.height, c.pointer_x,
                               c.pointer_y);
    auto start = Clock::now();
    std::string frame = builder.build(plan, capture, monitor);
    auto whole = Clock::now() - start;
    std::string jpeg;
    auto encode_start = Clock::now();
    alone.encode(builder.last_picture(), plan.quality, jpeg);
    auto encode_only = Clock::now() - encode_start;

    auto direct_start = Clock::now();
    platform::CaptureArea area{monitor.left + plan.vp_x, monitor.top + plan.vp_y, plan.vp_w,
                               plan.vp_h};
    capture.grab(area, grabbed);
    auto direct_resize_start = Clock::now();
    reference.allocate(plan.out_w, plan.out_h);
    direct_scaler.scale(grabbed, reference);
    auto direct_resize_end = Clock::now();
    std::string direct_jpeg;
    direct_encoder.encode(reference, plan.quality, direct_jpeg);
    auto direct_end = Clock::now();
    if (i < 5) continue;  // warm-up: scaling contexts, icon, buffers
    resampled.allocate(plan.out_w, plan.out_h);
    library_resampled.allocate(plan.out_w, plan.out_h);
    // Alternating which goes first, so that neither always finds the
    // grabbed pixels in the cache.
    for (int k = 0; k < 2; ++k) {
      const bool library_turn = (k + i) % 2 == 0;
      auto resample_start = Clock::now();
      if (library_turn) {
        library_resampler.resample(grabbed, library_resampled);
        resample_library.push_back(ms(Clock::now() - resample_start));
      } else {
        resampler.resample(grabbed, resampled);
        resample_new.push_back(ms(Clock::now() - resample_start));
      }
    }
    worst_psnr = std::min(worst_psnr, image::psnr(reference, resampled));
    worst_library_psnr = std::min(worst_library_psnr, image::psnr(reference, library_resampled));
    const desktop::FrameTimings& t = builder.last_timings();
    total.push_back(ms(whole));
    capture_ms.push_back(ms(t.capture));
    convert.push_back(ms(t.convert));
    resize.push_back(ms(t.resize));
    shrink.push_back(ms(t.shrink));
    overlay.push_back(ms(t.overlay));
    encode.push_back(ms(t.encode));
    encode_alone.push_back(ms(encode_only));
    direct.push_back(ms(direct_end - direct_start));
    direct_resize.push_back(ms(direct_resize_end - direct_resize_start));
    bytes += frame.size();
  }
  double whole = median(total), jpeg = median(encode_alone), former = median(direct);
  std::string thread_text = threads == 0 ? "auto" : std::to_string(threads);
  std::printf("%-34s %4dx%-4d -> %3dx%-3d  scaler threads %-4s\n", c.name, plan.vp_w, plan.vp_h,
              plan.out_w, plan.out_h, thread_text.c_str());
  std::printf(
      "    frame %6.2f ms: capture %5.2f, convert %5.2f, resize %5.2f (shrink %4.2f), overlay "
      "%4.2f, encode %5.2f | encode alone %5.2f ms | frame/encode %.2f | %5.1f KiB\n",
      whole, median(capture_ms), median(convert), median(resize), median(shrink), median(overlay),
      median(encode), jpeg, whole / jpeg,
      static_cast<double>(bytes) / static_cast<double>(frames) / 1024.0);
  std::printf(
      "    direct Lanczos from RGB (former path, no overlay): %6.2f ms (resize %5.2f) | former/new "
      "%.2f",
      former, median(direct_resize), former / whole);
  std::printf(" | PSNR of the new resize against it %.1f dB\n", worst_psnr);
  std::printf(
      "    shrink+convert+resize alone: fixed-point planes %5.2f ms, library planes %5.2f ms "
      "(library/fixed %.2f, PSNR %.1f dB)\n",
      median(resample_new), median(resample_library),
      median(resample_library) / median(resample_new), worst_library_psnr);
}

Json http_json(asio::io_context& io, int port, bhttp::verb verb, const std::string& target,
               const std::string& body = "") {
  beast::tcp_stream stream(io);
  stream.connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
  bhttp::request<bhttp::string_body> req{verb, target, 11};
  req.set(bhttp::field::host, "127.0.0.1");
  if (!body.empty()) {
    req.set(bhttp::field::content_type, "application/json");
    req.body() = body;
  }
  req.prepare_payload();
  bhttp::write(stream, req);
  beast::flat_buffer buffer;
  bhttp::response<bhttp::string_body> res;
  bhttp::read(stream, buffer, res);
  return Json::parse(res.body());
}

int bench_stream(int seconds) {
  corvane::testing::ReceiverProcess receiver;
  const int port = receiver.port();
  int status = 0;
  try {
    asio::io_context io;
    Json code = http_json(io, port, bhttp::verb::get, "/api/pair");
    Json paired = http_json(io, port, bhttp::verb::post, "/api/pair/confirm",
                            Json{{"code", code.at("code")}, {"device_name", "Bench"}}.dump());
    websocket::stream<beast::tcp_stream> ws(io);
    beast::get_lowest_layer(ws).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    ws.handshake("127.0.0.1", "/ws/control?token=" + paired.at("token").get<std::string>());
    ws.write(asio::buffer(
        Json{{"t", "rd_start"}, {"zoom", 2}, {"fps", 60}, {"w", 390}, {"h", 700}}.dump()));
    beast::flat_buffer buffer;
    long frames = 0;
    std::size_t bytes = 0;
    Clock::time_point first{};
    Clock::time_point end{};
    while (true) {
      buffer.clear();
      ws.read(buffer);
      if (ws.got_text()) continue;
      auto now = Clock::now();
      if (frames == 0) {
        first = now;
        end = first + std::chrono::seconds(seconds);
      }
      if (now >= end) break;
      ++frames;
      bytes += buffer.size();
    }
    double elapsed = std::chrono::duration<double>(Clock::now() - first).count();
    std::printf(
        "sustained over loopback WebSocket, 60 fps asked (1920x1080, zoom 2, 390x700 phone): %.1f "
        "fps over %.1f s, %.1f KiB per frame\n",
        static_cast<double>(frames) / elapsed, elapsed,
        static_cast<double>(bytes) / static_cast<double>(std::max(frames, 1L)) / 1024.0);
    beast::error_code ec;
    ws.close(websocket::close_code::normal, ec);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "stream bench failed: %s\n", e.what());
    status = 1;
  }
  receiver.stop();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = argc > 1 ? std::atoi(argv[1]) : 200;
  int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::printf("processors: %u (scaler threads auto: at most %u); medians of %d frames\n",
              std::thread::hardware_concurrency(), image::MAX_SCALER_THREADS, frames);
  const Case cases[] = {
      {"worked example (800x600, zoom 2)", "800x600+0+0", 2.0, 500, 300},
      {"1920x1080 monitor, zoom 1", "1920x1080+0+0", 1.0, 960, 540},
      {"1920x1080 monitor, zoom 2", "1920x1080+0+0", 2.0, 960, 540},
  };
  for (unsigned threads : {0u, 1u}) {
    for (const Case& c : cases) bench_frames(c, frames, threads);
  }
  return bench_stream(seconds);
}
