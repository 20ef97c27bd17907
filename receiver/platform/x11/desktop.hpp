#pragma once
// The X11 desktop: injection through XTest, the keyboard map for
// vk_key_scan, the core pointer and the monitors of one X display.
//
// Input is injected at once on the calling thread until a character needs
// a spare key that clients must first be given time to read: from there on
// the rest waits on a thread of its own, which keeps the order, so that the
// event loop calling send_input is never held up by those waits. Input
// sent meanwhile queues behind it. The queue is bounded; a batch that does
// not fit is dropped with a warning.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "receiver/platform/input.hpp"
#include "receiver/platform/monitors.hpp"
#include "receiver/platform/wheel_remainder.hpp"
#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/key_table.hpp"
#include "receiver/platform/x11/spare_keys.hpp"

namespace corvane::platform::x11 {

// X buttons for the wheel: up, down, left, right.
inline constexpr unsigned WHEEL_UP_BUTTON = 4;
inline constexpr unsigned WHEEL_DOWN_BUTTON = 5;
inline constexpr unsigned WHEEL_LEFT_BUTTON = 6;
inline constexpr unsigned WHEEL_RIGHT_BUTTON = 7;

// Input records waiting to be injected, at most (a batch larger than this
// is taken when nothing else waits).
inline constexpr std::size_t MAX_QUEUED_INPUTS = 65536;

class X11Desktop final : public InputApi {
 public:
  // Opens the display (open_display's errors).
  X11Desktop();
  ~X11Desktop() override;

  // Queues the records and returns their count; 0 when the queue is full.
  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override;
  std::int16_t vk_key_scan(char16_t ch) override;
  // Always 0: X input is injected by keycode, which is the physical key
  // already (the key carrying the virtual key's symbol in the active group),
  // so key records go by their virtual key and their scan code is not read.
  std::uint32_t vk_to_scan_code(std::uint16_t) override { return 0; }

  Point get_cursor_pos();
  // Moves the pointer; after queued input when there is some.
  void set_cursor_pos(std::int32_t x, std::int32_t y);
  std::vector<DisplayMonitor> monitors();

  // Waits until everything queued so far has been injected (tests).
  void wait_idle();

 private:
  struct HeldKey {
    std::uint8_t keycode = 0;
    bool shifted = false;
  };
  using Clock = std::chrono::steady_clock;
  struct Batch {
    std::vector<InputRecord> inputs;
    std::optional<Point> warp;  // a pointer move instead of input
    Clock::time_point not_before{};
  };
  using Lock = std::unique_lock<std::mutex>;

  void _run();
  // Injects inputs[from...]; returns where it stopped because a wait is
  // needed on the calling thread (inputs.size() when done).
  std::size_t _inject(const std::vector<InputRecord>& inputs, std::size_t from, Lock& lock);
  void _defer(std::vector<InputRecord> inputs);
  void _mouse(const MouseInput& m);
  void _wheel(WheelRemainder& remainder, std::int32_t amount, unsigned positive, unsigned negative);
  void _key(const KeyboardInput& k, Lock& lock);
  void _unicode(std::uint16_t unit, bool up, Lock& lock);
  void _code_point(char32_t cp, bool up, Lock& lock);
  // The keycode and Shift for a character: the active group's key, else a
  // spare key, which may mean waiting (the lock released meanwhile).
  std::optional<HeldKey> _key_for_character(KeySymbol keysym, Lock& lock);
  std::optional<HeldKey> _spare_key(KeySymbol keysym, Lock& lock);
  // Waits until `until` with the connection free for others, on the
  // injection thread; false when the desktop is closing. On the calling
  // thread it marks the input as deferred instead and returns false.
  bool _pause_until(Clock::time_point until, Lock& lock);
  // Brings the key table up to date with the server: the active group and
  // Caps Lock (one round trip), and the map after a change notice.
  void _refresh_keyboard();
  void _read_events();
  // Caps Lock off while characters are typed, so that they keep their case.
  void _clear_caps_lock();
  void _restore_caps_lock();
  void _release_held();

  DisplayHandle _display;
  std::mutex _mutex;  // guards the connection and the state below
  std::condition_variable _wake;
  std::deque<Batch> _queue;
  std::size_t _queued_inputs = 0;
  bool _busy = false;
  bool _on_worker = false;                     // whether the injection thread is injecting
  std::optional<Clock::time_point> _deferred;  // when deferred input may go on
  bool _closing = false;
  std::unique_ptr<SpareKeyRing> _spare;
  std::unique_ptr<KeyTable> _keys;
  int _xkb_event_base = -1;
  bool _keymap_stale = false;
  bool _caps_locked = false;
  bool _caps_cleared = false;
  // Wheel units short of a whole notch.
  WheelRemainder _wheel_vertical{WHEEL_NOTCH};
  WheelRemainder _wheel_horizontal{WHEEL_NOTCH};
  char16_t _pending_high = 0;
  std::map<char32_t, HeldKey> _held_characters;
  std::map<std::uint16_t, HeldKey> _held_vks;
  std::thread _worker;
};

}  // namespace corvane::platform::x11
