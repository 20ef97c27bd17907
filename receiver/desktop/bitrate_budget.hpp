#pragma once
// Keeps a stream under a bandwidth budget: the JPEG quality of each frame is
// chosen from the sizes of the frames before it, lowered when frames cost
// more than the budget allows at the stream's rate and raised again when
// they cost much less, never above the stream's own quality. Only at the
// lowest quality does the frame rate give way: a frame then waits until the
// budget has paid for the one before it.
#include <chrono>
#include <cstddef>
#include <optional>

namespace corvane::desktop {

// The quality the budget may lower a stream to before it lowers the rate.
inline constexpr int MIN_BUDGET_QUALITY = 30;
// Frames this much smaller than their share leave room to raise the quality.
inline constexpr double BUDGET_ROOM = 0.7;
// How far ahead of the budget a burst (a screen that changes at once) may
// run, in seconds of the budget.
inline constexpr double BUDGET_BURST_S = 0.25;
// Unchanged this long, the picture is sent once more at the stream's own
// quality.
inline constexpr std::chrono::milliseconds BUDGET_REFINE_AFTER{500};
// However far behind the budget, a stream sends a frame at least this often.
inline constexpr std::chrono::seconds MAX_BUDGET_WAIT{1};

class BitrateBudget {
 public:
  using Clock = std::chrono::steady_clock;

  // `budget_kbps` 0 or less: no budget (every frame at `ceiling`).
  BitrateBudget(int budget_kbps, int ceiling, int fps);

  // The quality for the next frame.
  int quality() const { return _quality; }
  int ceiling() const { return _ceiling; }
  // A frame of `bytes` was sent at `now`. A frame of a changed picture
  // steers the quality; a repeat (a keep-alive, or the still picture
  // sharpened) only spends the budget.
  void record(std::size_t bytes, Clock::time_point now, bool repeat = false);
  // Nothing changed at `now`: true once per quiet spell, after
  // BUDGET_REFINE_AFTER, when the last picture went out below the ceiling,
  // so that the still picture can be sent once more at the ceiling.
  bool refine_due(Clock::time_point now);
  // The earliest time of the next frame beyond the stream's own pacing: the
  // moment the budget has paid for what was sent, when it is behind;
  // nullopt when it is not.
  std::optional<Clock::time_point> not_before() const;

 private:
  void _refill(Clock::time_point now);

  double _bytes_per_s;  // 0: no budget
  int _ceiling;
  int _fps;
  int _quality;
  double _tokens = 0.0;  // bytes the budget still allows; below 0, a debt
  std::optional<Clock::time_point> _last;
  std::optional<Clock::time_point> _last_change;
  int _sent_quality = 0;  // the quality of the last changed picture sent
  bool _refined = false;
};

}  // namespace corvane::desktop
