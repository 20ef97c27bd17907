#pragma once
// Keys for keysyms the keyboard map lacks: a small ring of keycodes that
// carry no keysym, each remapped to a missing keysym only when one is needed.
//
// Clients apply a keymap change when they next read the map, which may be
// after later changes have arrived; a keycode is therefore reused for
// another keysym only after the rest of the ring has been used, and never
// sooner than RECYCLE_AGE after its last use. The ring never waits itself:
// it says until when its caller must, and the caller waits off the event
// loop (see X11Desktop).
#include <chrono>
#include <cstdint>
#include <vector>

#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/keysyms.hpp"

namespace corvane::platform::x11 {

inline constexpr std::size_t SPARE_RING_SIZE = 8;
inline constexpr std::chrono::milliseconds RECYCLE_AGE{40};
inline constexpr std::chrono::milliseconds REMAP_SETTLE{5};

class SpareKeyRing {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes up to SPARE_RING_SIZE unmapped keycodes from the top of the range.
  explicit SpareKeyRing(XDisplay* display);
  // Gives the keycodes it remapped back to the map as unmapped.
  ~SpareKeyRing();
  SpareKeyRing(const SpareKeyRing&) = delete;
  SpareKeyRing& operator=(const SpareKeyRing&) = delete;

  // The keycode of the slot that holds `keysym` (marked as used now), 0 when
  // none does.
  std::uint8_t find(KeySymbol keysym);
  // When the slot that remap() takes next may be reused; a time already
  // past when it may be now.
  Clock::time_point free_at() const;
  // Maps the oldest slot to `keysym` and waits for the server to have done
  // it; the key must not be pressed before REMAP_SETTLE has passed. 0 when
  // the map has no spare keycode.
  std::uint8_t remap(KeySymbol keysym);

  // After the whole keyboard map was replaced (setxkbmap, a new keyboard):
  // the slots' keysyms are gone with it, and the unmapped keycodes are
  // looked for again.
  void rescan();

  // Whether `keycode` is one of the ring's.
  bool owns(std::uint8_t keycode) const;
  std::size_t size() const { return _slots.size(); }

 private:
  struct Slot {
    std::uint8_t keycode = 0;
    KeySymbol keysym = 0;
    Clock::time_point last_used{};
  };
  void _scan();
  void _map(std::uint8_t keycode, KeySymbol keysym);

  XDisplay* _display;
  std::vector<Slot> _slots;
  std::size_t _next = 0;  // the oldest slot
};

}  // namespace corvane::platform::x11
