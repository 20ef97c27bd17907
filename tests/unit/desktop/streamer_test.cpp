// The streamer's threads: backpressure, stop, a thread that outlives its
// stream, a capture monitor that does not start at the virtual-screen
// origin, following the pointer.
#include "tests/unit/desktop/stream_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace fixture;

// ---------------------------------------------------------------- streamer

// A streamer on a real event loop, with a sender that records every frame
// and holds its completion until the test releases it.
class DesktopStreamerTest : public ::testing::Test {
 protected:
  DesktopStreamerTest() {
    runner_ = std::thread([this] { io_.run(); });
    log::setup_logging(std::make_shared<spdlog::sinks::ostream_sink_mt>(ignored_));
    log::get("receiver.desktop")->sinks().push_back(logs_);
  }
  ~DesktopStreamerTest() override {
    streamer_.reset();
    guard_.reset();
    io_.stop();
    runner_.join();
    log::setup_logging();
  }

  void make_streamer(std::function<std::unique_ptr<platform::CaptureSession>()> open,
                     std::function<std::optional<platform::Point>()> pointer,
                     std::chrono::milliseconds stop_wait = STOP_WAIT) {
    StreamerPlatform p;
    p.open_capture = std::move(open);
    p.get_cursor_pos = std::move(pointer);
    p.set_cursor_pos = [this](std::int32_t x, std::int32_t y) {
      std::lock_guard lock(mutex_);
      moved_to_.push_back(platform::Point{x, y});
      return true;
    };
    p.icon_path = dir_.path() / "missing.png";
    p.stop_wait = stop_wait;
    p.scaler_threads = 1;
    streamer_ = std::make_unique<DesktopStreamer>(std::move(p));
  }

  // The sender of one stream: frames go to `frames`, completions to `dones`.
  struct Recorder {
    std::mutex mutex;
    std::vector<std::string> frames;
    std::vector<SendDone> dones;
    std::size_t count() {
      std::lock_guard lock(mutex);
      return frames.size();
    }
    void complete_one() {
      SendDone done;
      {
        std::lock_guard lock(mutex);
        done = dones.front();
        dones.erase(dones.begin());
      }
      done();
    }
  };
  FrameSender sender_for(std::shared_ptr<Recorder> r) {
    return [r](std::string frame, SendDone done) {
      std::lock_guard lock(r->mutex);
      r->frames.push_back(std::move(frame));
      r->dones.push_back(std::move(done));
    };
  }

  StreamConfig fast_config(int fps = 100) {
    StreamConfig c = worked_example_config();
    c.fps = fps;
    return c;
  }

  testing::TempDir dir_;
  std::ostringstream ignored_;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_ = asio::make_work_guard(io_);
  std::thread runner_;
  std::shared_ptr<LogLines> logs_ = std::make_shared<LogLines>();
  std::unique_ptr<DesktopStreamer> streamer_;
  std::mutex mutex_;
  std::vector<platform::Point> moved_to_;
};

TEST_F(DesktopStreamerTest, CaptureMonitorAwayFromTheOriginGivesTheUsualFramesAndTaps) {
  // The capture monitor (the first) starts at (1920, 0); the pointer is at
  // (500, 300) of it, as in the usual 800 x 600 example.
  auto desktop = std::make_shared<platform::VirtualDesktop>(platform::VirtualDesktopConfig{
      platform::parse_virtual_monitors("800x600+1920+0,1920x1080+0+0"), "", false,
      platform::steady_clock_ns});
  desktop->set_cursor_pos(2420, 300);
  make_streamer([desktop] { return std::make_unique<platform::VirtualCaptureSession>(desktop); },
                [desktop] { return std::optional<platform::Point>(desktop->get_cursor_pos()); });
  auto recorder = std::make_shared<Recorder>();
  streamer_->start(fast_config(), sender_for(recorder), io_);

  // No send completes, so exactly two frames are built.
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 2; }));
  EXPECT_EQ(streamer_->screen_size(), (std::pair<int, int>{800, 600}));
  EXPECT_EQ(header_of(recorder->frames[0]), (std::array<std::int32_t, 4>{90, 0, 400, 600}));
  EXPECT_EQ(header_of(recorder->frames[1]), (std::array<std::int32_t, 4>{153, 0, 400, 600}));
  Decoded second = decode_frame(recorder->frames[1]);
  ASSERT_EQ(std::tie(second.width, second.height), std::make_tuple(390, 585));
  // The white cross at (338, 292).
  EXPECT_GT(luma(second.at(338 + 20, 292)), 235);
  EXPECT_GT(luma(second.at(338 - 20, 292)), 235);
  EXPECT_GT(luma(second.at(338, 292 + 20)), 235);
  EXPECT_LT(luma(second.at(338 + 15, 292 + 15)), 220);

  streamer_->move_to_tap(0.5, 0.5);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(moved_to_, (std::vector<platform::Point>{{1920 + 153 + 200, 150}}));
}

TEST_F(DesktopStreamerTest, TwoPendingSendsSkipCaptureUntilOneFinishes) {
  std::atomic<PatternCapture*> capture{nullptr};
  make_streamer(
      [&capture] {
        auto session = std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
        capture = session.get();
        return session;
      },
      [] {
        return std::optional<platform::Point>(platform::Point{500, 300});
      });
  auto recorder = std::make_shared<Recorder>();
  streamer_->start(fast_config(200), sender_for(recorder), io_);
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 2; }));
  EXPECT_EQ(streamer_->pending_sends(), 2);
  std::this_thread::sleep_for(100ms);  // some twenty frame intervals
  EXPECT_EQ(recorder->count(), 2u);
  EXPECT_EQ(capture.load()->grab_count(), 2u);

  recorder->complete_one();
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 3; }));
  streamer_->stop();
  EXPECT_EQ(streamer_->pending_sends(), 0);
  // A send that finishes after the stop never takes the count below 0.
  recorder->complete_one();
  EXPECT_EQ(streamer_->pending_sends(), 0);
}

TEST_F(DesktopStreamerTest, StopEndsThePacingWaitAndLogsOnce) {
  make_streamer(
      [] {
        return std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
      },
      [] {
        return std::optional<platform::Point>(platform::Point{500, 300});
      });
  auto recorder = std::make_shared<Recorder>();
  streamer_->start(fast_config(1), sender_for(recorder), io_);
  EXPECT_TRUE(streamer_->is_running());
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 1; }));
  auto before = std::chrono::steady_clock::now();
  streamer_->stop();
  // Well inside the one-second interval the thread was waiting out.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
  EXPECT_FALSE(streamer_->is_running());
  streamer_->stop();
  EXPECT_EQ(logs_->count("info|Desktop streamer started (zoom=2.0, quality=85, fps=1)"), 1);
  EXPECT_EQ(logs_->count("info|Desktop streamer stopped"), 1);
}

TEST_F(DesktopStreamerTest, AThreadThatOutlivesItsStopNeverFeedsALaterStream) {
  std::atomic<int> opened{0};
  std::atomic<PatternCapture*> first{nullptr};
  make_streamer(
      [&] {
        auto session = std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
        if (opened++ == 0) {
          session->hold = true;
          first = session.get();  // published before the thread's first grab
        }
        return session;
      },
      [] {
        return std::optional<platform::Point>(platform::Point{500, 300});
      },
      50ms);
  auto old_stream = std::make_shared<Recorder>();
  streamer_->start(fast_config(), sender_for(old_stream), io_);
  ASSERT_TRUE(
      wait_until([&] { return first.load() != nullptr && first.load()->grab_count() == 1; }));
  streamer_->stop();  // gives up after 50 ms: the first thread is inside its grab
  EXPECT_EQ(logs_->count("Desktop capture thread did not end within 50 ms"), 1);

  auto new_stream = std::make_shared<Recorder>();
  streamer_->start(fast_config(), sender_for(new_stream), io_);
  ASSERT_TRUE(wait_until([&] { return new_stream->count() >= 1; }));
  first.load()->release();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(old_stream->count(), 0u);
  EXPECT_TRUE(streamer_->is_running());
  // Keep the first session alive until its thread has let go of it.
  streamer_->stop();
  std::this_thread::sleep_for(50ms);
}

struct OpenFailure {
  const char* name;
  std::function<std::unique_ptr<platform::CaptureSession>()> open;
  const char* logged;
};

class DesktopStreamerOpenFailure : public DesktopStreamerTest,
                                   public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(DesktopStreamerOpenFailure, LogsOneErrorAndEndsTheStream) {
  make_streamer(GetParam().open, [] { return std::optional<platform::Point>(platform::Point{}); });
  streamer_->start(
      fast_config(), [](std::string, SendDone done) { done(); }, io_);
  ASSERT_TRUE(wait_until([&] { return !streamer_->is_running(); }));
  int errors = 0;
  for (const auto& line : logs_->lines()) errors += line.rfind("error|", 0) == 0;
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(logs_->count(GetParam().logged), 1);
  // A new start works after such an end.
  streamer_->start(
      fast_config(), [](std::string, SendDone done) { done(); }, io_);
  ASSERT_TRUE(wait_until([&] { return !streamer_->is_running(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DesktopStreamerOpenFailure,
    ::testing::Values(
        OpenFailure{"CaptureCannotBeOpened",
                    []() -> std::unique_ptr<platform::CaptureSession> {
                      throw platform::PlatformError("no desktop");
                    },
                    "Desktop capture could not be opened; the stream ends: no desktop"},
        OpenFailure{
            "NoMonitor",
            [] { return std::make_unique<PatternCapture>(std::vector<CaptureArea>{}, dark); },
            "Desktop capture found no monitor"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return info.param.name; });

TEST_F(DesktopStreamerTest, ZoomUpdatesAndTapsWorkWhileStopped) {
  make_streamer(
      [] {
        return std::make_unique<PatternCapture>(one_monitor({0, 0, 800, 600}), dark);
      },
      [] { return std::optional<platform::Point>(platform::Point{}); });
  EXPECT_EQ(streamer_->config().zoom, DEFAULT_ZOOM);
  EXPECT_EQ(streamer_->screen_size(), (std::pair<int, int>{0, 0}));
  streamer_->update_zoom(6.0);
  EXPECT_EQ(streamer_->config().zoom, 4.0);
  // No screen known yet: each extent counts as one pixel.
  EXPECT_EQ(streamer_->tap_point(0.5, 0.5), (platform::Point{0, 0}));
}

TEST_F(DesktopStreamerTest, FollowingThePointerTakesItsMonitorAndStartsOnThePointer) {
  auto desktop = std::make_shared<platform::VirtualDesktop>(platform::VirtualDesktopConfig{
      platform::parse_virtual_monitors("800x600+0+0,1920x1080+800+0"), "", false,
      platform::steady_clock_ns});
  desktop->set_cursor_pos(500, 300);
  make_streamer([desktop] { return std::make_unique<platform::VirtualCaptureSession>(desktop); },
                [desktop] { return std::optional<platform::Point>(desktop->get_cursor_pos()); });
  auto recorder = std::make_shared<Recorder>();
  std::mutex notices_mutex;
  std::vector<std::pair<int, int>> notices;
  StreamConfig config = fast_config();
  config.follow_pointer = true;
  streamer_->start(config, sender_for(recorder), io_, [&](int w, int h) {
    std::lock_guard lock(notices_mutex);
    notices.emplace_back(w, h);
  });
  ASSERT_TRUE(wait_until([&] { return recorder->count() == 2; }));
  EXPECT_EQ(header_of(recorder->frames[0]), (std::array<std::int32_t, 4>{90, 0, 400, 600}));

  desktop->set_cursor_pos(800 + 1000, 500);
  recorder->complete_one();
  recorder->complete_one();
  ASSERT_TRUE(wait_until([&] { return recorder->count() >= 4; }));
  {
    std::lock_guard lock(notices_mutex);
    EXPECT_EQ(notices, (std::vector<std::pair<int, int>>{{1920, 1080}}));
  }
  EXPECT_EQ(streamer_->screen_size(), (std::pair<int, int>{1920, 1080}));
  // Straight onto the pointer, (1000, 500) of the new monitor, and no glide.
  EXPECT_EQ(header_of(recorder->frames[2]), (std::array<std::int32_t, 4>{520, 0, 960, 1080}));
  EXPECT_EQ(header_of(recorder->frames[3]), (std::array<std::int32_t, 4>{520, 0, 960, 1080}));
  // Taps map through the frame and the new monitor's corner.
  streamer_->move_to_tap(FrameRect{520, 0, 960, 1080}, 0.5, 0.25);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(moved_to_, (std::vector<platform::Point>{{800 + 520 + 480, 270}}));
}

}  // namespace
}  // namespace corvane::desktop
