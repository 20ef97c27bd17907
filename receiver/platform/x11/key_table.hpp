#pragma once
// Where the keyboard map puts each keysym, for the group the keyboard is in:
// the keycode and whether Shift is needed. Read from the server's XKB map,
// so every group of a multi-layout setup (us,ru) is seen, not only the
// first; built anew whenever the map or the active group changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/keysyms.hpp"

namespace corvane::platform::x11 {

struct KeyPlace {
  std::uint8_t keycode = 0;
  bool shifted = false;
  friend bool operator==(const KeyPlace&, const KeyPlace&) = default;
};

class KeyTable {
 public:
  // Reads the map of the core keyboard; `skip` names keycodes to leave out
  // (the spare keys, whose symbols come and go).
  KeyTable(XDisplay* display, int group, const std::function<bool(std::uint8_t)>& skip);
  ~KeyTable();
  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;

  int group() const { return _group; }

  // The key that types `keysym` in the active group, unshifted or with
  // Shift alone.
  std::optional<KeyPlace> in_active_group(KeySymbol keysym) const;
  // The keysym a key has unshifted in the first group that gives it a Latin
  // letter or digit, else in the active group; 0 for none.
  KeySymbol base_keysym(std::uint8_t keycode) const;

 private:
  struct Map;
  std::unique_ptr<Map> _map;
  int _group;
  std::unordered_map<KeySymbol, KeyPlace> _active;
};

}  // namespace corvane::platform::x11
