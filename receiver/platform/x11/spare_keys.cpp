#include "receiver/platform/x11/spare_keys.hpp"

#include <X11/Xlib.h>

namespace corvane::platform::x11 {

SpareKeyRing::SpareKeyRing(XDisplay* display) : _display(display) { _scan(); }

SpareKeyRing::~SpareKeyRing() {
  for (const Slot& slot : _slots) {
    if (slot.keysym != 0) _map(slot.keycode, NoSymbol);
  }
  XSync(_display, False);
}

void SpareKeyRing::_scan() {
  _slots.clear();
  _next = 0;
  int min_code = 0, max_code = 0;
  XDisplayKeycodes(_display, &min_code, &max_code);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(_display, static_cast<KeyCode>(min_code),
                                    max_code - min_code + 1, &per_code);
  if (map == nullptr) return;
  for (int code = max_code; code >= min_code && _slots.size() < SPARE_RING_SIZE; --code) {
    bool empty = true;
    for (int level = 0; level < per_code; ++level) {
      if (map[(code - min_code) * per_code + level] != NoSymbol) empty = false;
    }
    if (empty) _slots.push_back(Slot{static_cast<std::uint8_t>(code), 0, {}});
  }
  XFree(map);
}

void SpareKeyRing::rescan() { _scan(); }

void SpareKeyRing::_map(std::uint8_t keycode, KeySymbol keysym) {
  // Both levels, so that a held Shift types the same character.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(_display, keycode, 2, syms, 1);
}

std::uint8_t SpareKeyRing::find(KeySymbol keysym) {
  for (Slot& slot : _slots) {
    if (slot.keysym == keysym) {
      slot.last_used = Clock::now();
      return slot.keycode;
    }
  }
  return 0;
}

SpareKeyRing::Clock::time_point SpareKeyRing::free_at() const {
  if (_slots.empty()) return {};
  const Slot& slot = _slots[_next];
  if (slot.keysym == 0) return {};
  return slot.last_used + RECYCLE_AGE;
}

std::uint8_t SpareKeyRing::remap(KeySymbol keysym) {
  if (_slots.empty()) return 0;
  Slot& slot = _slots[_next];
  _next = (_next + 1) % _slots.size();
  // The server takes this connection's requests in order, so the change is
  // in place before the key event that follows it.
  _map(slot.keycode, keysym);
  XSync(_display, False);
  slot.keysym = keysym;
  slot.last_used = Clock::now();
  return slot.keycode;
}

bool SpareKeyRing::owns(std::uint8_t keycode) const {
  for (const Slot& slot : _slots) {
    if (slot.keycode == keycode) return true;
  }
  return false;
}

}  // namespace corvane::platform::x11
