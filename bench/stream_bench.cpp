// Figures for the desktop stream: the time of one frame split by stage
// (capture, colour conversion, resize with its whole-factor shrink, overlay,
// encode) beside the JPEG encode of the same picture alone and beside a
// direct Lanczos resize from the grabbed RGB pixels (time and PSNR), for the worked example (800 x
// 600, zoom 2, a 390 x 700 phone) and a 1920 x 1080 monitor at zoom 1 and 2; then the sustained
// frame rate over a loopback WebSocket from the real receiver at 60 fps asked.
// A resized frame is converted to Y, Cb, Cr row by row inside the resize, so
// its "convert" is 0 and "resize" holds both. The "alone" line times the
// resize of the grabbed pixels beside the two former paths that convert the
// whole grab first and then resize the planes (fixed point, and the scaling
// library), in the same run and in turns.
//
// Beside each case's figures, in the same run, the same frame made with the
// Python imaging library (bench/frame_reference.py on Debian's python3-pil):
// the monitor's picture is written once to a temporary PPM, and the script
// takes the viewport out of it, resizes it with Lanczos, blends the pointer
// icon and encodes a 4:4:4 JPEG of the same quality, frame after frame, on
// the first processor this bench may run on. The line gives its median frame
// split by stage, reference/frame (how many times faster the receiver is),
// its JPEG size beside the receiver's, and the PSNR of its picture against
// the receiver's for the same moment, so that the two are seen to do the same
// work. Without python3 or the imaging library one line says it was left
// out. CORVANE_BENCH_PYTHON names another interpreter (default
// /usr/bin/python3, Debian's, when present; else python3 on the PATH). Both
// draw the pointer icon of the source tree, the one the receiver in build/
// reads.
//
//   stream_bench [frames=200] [stream_seconds=5]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

#include "bench/control_socket.hpp"
#include "bench/resize/former_resamplers.hpp"
#include "receiver/desktop/frame.hpp"
#include "receiver/desktop/icon_cache.hpp"
#include "receiver/image/area_shrink.hpp"
#include "receiver/image/jpeg_encoder.hpp"
#include "receiver/image/lanczos_scaler.hpp"
#include "receiver/image/packed_scaler.hpp"
#include "receiver/image/resampler.hpp"
#include "receiver/json.hpp"
#include "receiver/platform/virtual/capture.hpp"
#include "receiver/platform/virtual/desktop.hpp"

#include "bench/loopback.hpp"
#include "tests/support/receiver_process.hpp"

namespace asio = boost::asio;
namespace beast = boost::beast;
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

// The pointer icon the receiver built here draws. default_cursor_icon_path()
// looks beside the executable, which for this bench in build/bench/ has no
// controller/ directory, so the icon of the source tree stands in: the one
// the receiver in build/ reads.
std::filesystem::path cursor_icon_path() {
  std::filesystem::path beside = desktop::default_cursor_icon_path();
  if (std::filesystem::exists(beside)) return beside;
  return std::filesystem::path(CORVANE_SOURCE_ROOT) / "controller" / "icons" / "icon-cursor.png";
}

// The processor the reference runs on: the first of those this process may
// run on (the one `taskset -c N` gave it).
int bench_cpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) return cpu;
  }
  return -1;
}

// A temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "stream-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    _path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return _path; }

 private:
  std::filesystem::path _path;
};

// A binary PPM (P6) of the grabbed pixels in either layout.
void write_ppm(const platform::CapturedImage& image, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  std::vector<char> rgb(static_cast<std::size_t>(image.width) * 3);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.row(y);
    if (image.layout == platform::PixelLayout::rgb24) {
      std::memcpy(rgb.data(), row, rgb.size());
    } else {
      for (int x = 0; x < image.width; ++x) {
        rgb[x * 3] = static_cast<char>(row[x * 4 + 2]);
        rgb[x * 3 + 1] = static_cast<char>(row[x * 4 + 1]);
        rgb[x * 3 + 2] = static_cast<char>(row[x * 4]);
      }
    }
    out.write(rgb.data(), static_cast<std::streamsize>(rgb.size()));
  }
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The receiver's picture as interleaved Y, Cb, Cr bytes.
void write_ycc(const image::YccImage& image, const std::filesystem::path& path) {
  std::vector<char> ycc(static_cast<std::size_t>(image.width()) * image.height() * 3);
  std::size_t at = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      for (int p = 0; p < 3; ++p) {
        ycc[at++] =
            static_cast<char>(image.plane(p)[static_cast<std::size_t>(y) * image.stride(p) + x]);
      }
    }
  }
  std::ofstream out(path, std::ios::binary);
  out.write(ycc.data(), static_cast<std::streamsize>(ycc.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string python_interpreter() {
  if (const char* chosen = std::getenv("CORVANE_BENCH_PYTHON"); chosen && *chosen) return chosen;
  if (access("/usr/bin/python3", X_OK) == 0) return "/usr/bin/python3";
  return "python3";
}

// Runs `argv` and returns what it wrote to its standard output; `status` is
// its exit status, or 127 when it could not be started.
std::string run_capturing(const std::vector<std::string>& argv, int& status) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipe_fds[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
      output.append(buffer, static_cast<std::size_t>(n));
  }
  close(pipe_fds[0]);
  status = 127;
  int wait_status = 0;
  if (spawned == 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
    status = WEXITSTATUS(wait_status);
  }
  return output;
}

// The same frames made by the Python imaging library, on the processor this
// bench runs on, printed beside the receiver's.
void bench_reference(platform::CaptureArea monitor, const std::string& monitors,
                     const desktop::FramePlan& plan, int frames, double receiver_ms,
                     double receiver_jpeg_kib, unsigned threads) {
  try {
    // One moment of the moving test picture, for both the file the script
    // reads and the receiver's picture it is compared with.
    const std::int64_t moment = platform::steady_clock_ns();
    auto fixed = [moment] { return moment; };
    auto desktop = std::make_shared<platform::VirtualDesktop>(platform::VirtualDesktopConfig{
        platform::parse_virtual_monitors(monitors), "", false, fixed});
    platform::VirtualCaptureSession capture(desktop, fixed);
    desktop::IconCache icons(cursor_icon_path());
    desktop::FrameBuilder builder(icons, threads);
    builder.build(plan, capture, monitor);

    TempDir dir;
    platform::CapturedImage whole;
    capture.grab(monitor, whole);
    write_ppm(whole, dir.path() / "monitor.ppm");
    write_ycc(builder.last_picture(), dir.path() / "receiver.ycc");

    const int cpu = bench_cpu();
    std::vector<std::string> argv{python_interpreter(),
                                  std::string(CORVANE_SOURCE_ROOT) + "/bench/frame_reference.py",
                                  (dir.path() / "monitor.ppm").string(),
                                  "--viewport",
                                  std::to_string(plan.vp_x),
                                  std::to_string(plan.vp_y),
                                  std::to_string(plan.vp_w),
                                  std::to_string(plan.vp_h),
                                  "--out",
                                  std::to_string(plan.out_w),
                                  std::to_string(plan.out_h),
                                  "--quality",
                                  std::to_string(plan.quality),
                                  "--frames",
                                  std::to_string(frames),
                                  "--compare",
                                  (dir.path() / "receiver.ycc").string()};
    // The receiver draws a cross when the icon cannot be read; so does the
    // script without --cursor.
    if (icons.get(desktop::ICON_SIZE)) {
      argv.insert(argv.end(), {"--cursor", cursor_icon_path().string(), "--icon-size",
                               std::to_string(desktop::ICON_SIZE)});
    }
    if (plan.pointer_visible) {
      argv.insert(argv.end(), {"--pointer", std::to_string(plan.cx), std::to_string(plan.cy)});
    }
    if (cpu >= 0) argv.insert(argv.end(), {"--cpu", std::to_string(cpu)});

    int status = 0;
    std::string output = run_capturing(argv, status);
    std::string last_line = output.substr(0, output.find_last_not_of('\n') + 1);
    last_line = last_line.substr(last_line.find_last_of('\n') + 1);
    Json result = Json::parse(last_line, nullptr, false);
    if (status == 127) {
      std::printf("    reference (Python imaging library) left out: %s not found\n",
                  argv[0].c_str());
      return;
    }
    if (result.is_object() && result.contains("left_out")) {
      std::printf("    reference (Python imaging library) left out: %s\n",
                  result.at("left_out").get<std::string>().c_str());
      return;
    }
    if (status != 0 || !result.is_object()) {
      std::printf(
          "    reference (Python imaging library) left out: the script failed (status %d)\n",
          status);
      return;
    }
    const double reference_ms = result.at("frame_ms").get<double>();
    const Json& psnr_db = result.at("psnr_db");
    char psnr_text[32] = "equal";
    if (!psnr_db.is_null())
      std::snprintf(psnr_text, sizeof psnr_text, "%.1f dB", psnr_db.get<double>());
    const std::string psnr = psnr_text;
    std::printf(
        "    reference (Python imaging library, same work): %6.2f ms: crop %5.2f, resize %5.2f, "
        "overlay %4.2f, encode %5.2f | reference/frame %.1fx\n",
        reference_ms, result.at("crop_ms").get<double>(), result.at("resize_ms").get<double>(),
        result.at("overlay_ms").get<double>(), result.at("encode_ms").get<double>(),
        reference_ms / receiver_ms);
    std::printf(
        "    reference JPEG %5.1f KiB beside the receiver's %5.1f KiB | PSNR of the receiver's "
        "picture against it %s | CPU %d, Pillow %s, Python %s\n",
        result.at("jpeg_bytes").get<double>() / 1024.0, receiver_jpeg_kib, psnr.c_str(),
        result.at("cpu").get<int>(), result.at("pil").get<std::string>().c_str(),
        result.at("python").get<std::string>().c_str());
  } catch (const std::exception& e) {
    std::printf("    reference (Python imaging library) left out: %s\n", e.what());
  }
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
  desktop::IconCache icons(cursor_icon_path());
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
  // The resize of the grabbed pixels beside the former ones that convert
  // first and resize the planes (fixed point, then the scaling library).
  constexpr int PATHS = 3;
  image::Resampler receiver_path(threads);
  bench::PlanesResampler planes_path(threads, bench::PlanePath::fixed_point);
  bench::PlanesResampler library_path(threads, bench::PlanePath::library);
  const std::function<void(const platform::CapturedImage&, image::YccImage&)> resamplers[PATHS] = {
      [&](const auto& in, auto& out) { receiver_path.resample(in, out); },
      [&](const auto& in, auto& out) { planes_path.resample(in, out); },
      [&](const auto& in, auto& out) { library_path.resample(in, out); }};
  image::YccImage resampled[PATHS];
  std::vector<double> resample_ms[PATHS];
  double worst_psnr[PATHS];
  std::fill(std::begin(worst_psnr), std::end(worst_psnr), std::numeric_limits<double>::infinity());
  // The conversion's share of the default resize, which makes it row by
  // row: the same resize into packed pixels beside it, from the same shrunk
  // picture.
  image::PackedScaler split_scaler;
  platform::CapturedImage split_source, split_packed;
  image::YccImage split_ycc;
  std::vector<double> packed_only_ms, with_conversion_ms;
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
    // Rotating which goes first, so that none always finds the grabbed
    // pixels in the cache.
    for (int k = 0; k < PATHS; ++k) {
      const int path = (k + i) % PATHS;
      resampled[path].allocate(plan.out_w, plan.out_h);
      auto resample_start = Clock::now();
      resamplers[path](grabbed, resampled[path]);
      resample_ms[path].push_back(ms(Clock::now() - resample_start));
      worst_psnr[path] = std::min(worst_psnr[path], image::psnr(reference, resampled[path]));
    }
    const int factor =
        image::whole_shrink_factor(grabbed.width, grabbed.height, plan.out_w, plan.out_h);
    const platform::CapturedImage* split_from = &grabbed;
    if (factor >= 2) {
      image::shrink_by_area(grabbed, factor, split_source);
      split_from = &split_source;
    }
    if (image::packed_scaler_takes(split_from->width, split_from->height, plan.out_w, plan.out_h)) {
      split_packed.allocate(plan.out_w, plan.out_h, split_from->layout);
      split_ycc.allocate(plan.out_w, plan.out_h);
      auto packed_start = Clock::now();
      split_scaler.scale(*split_from, split_packed);
      auto ycc_start = Clock::now();
      split_scaler.scale(*split_from, split_ycc);
      packed_only_ms.push_back(ms(ycc_start - packed_start));
      with_conversion_ms.push_back(ms(Clock::now() - ycc_start));
    }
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
  std::printf(" | PSNR of the new resize against it %.1f dB\n", worst_psnr[0]);
  const double packed = median(resample_ms[0]), planes = median(resample_ms[1]),
               library = median(resample_ms[2]);
  std::printf(
      "    shrink+resize+convert alone: grabbed pixels %5.2f ms | converted first, fixed-point "
      "planes %5.2f ms (%.2fx, PSNR %.1f dB), library planes %5.2f ms (%.2fx, PSNR %.1f dB)\n",
      packed, planes, planes / packed, worst_psnr[1], library, library / packed, worst_psnr[2]);
  if (!packed_only_ms.empty()) {
    const double packed_only = median(packed_only_ms), with_conversion = median(with_conversion_ms);
    std::printf(
        "    of the resize, the conversion row by row: %4.2f ms (resize into packed pixels %5.2f "
        "ms, with the conversion %5.2f ms)\n",
        with_conversion - packed_only, packed_only, with_conversion);
  }
  const double jpeg_kib = (static_cast<double>(bytes) / static_cast<double>(frames) -
                           static_cast<double>(desktop::FRAME_HEADER_SIZE)) /
                          1024.0;
  bench_reference(monitor, c.monitors, plan, frames, whole, jpeg_kib, threads);
}

int bench_stream(int seconds) {
  corvane::testing::ReceiverProcess receiver;
  const int port = receiver.port();
  int status = 0;
  try {
    asio::io_context io;
    bench::ControlSocket ws(io);
    bench::open_control_socket(io, port, ws);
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
