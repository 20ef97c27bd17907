#pragma once
// One axis of the wheel turned in whole steps: what is short of a step waits
// for more in the same direction. A turn the other way drops what waited,
// as a real wheel does, so half a notch one way never swallows a notch the
// other way. Shared by the drivers (steps of one wheel unit or one notch)
// and by desktops that know whole notches only.
namespace corvane::platform {

class WheelRemainder {
 public:
  // `step`: the size of one whole step in the units added, greater than 0.
  explicit WheelRemainder(double step) : _step(step) {}

  // Adds `amount` (finite) and returns the whole steps now due, as a whole
  // number truncated toward zero; the rest waits.
  double add(double amount);

  // What waits, in the units added.
  double pending() const { return _pending; }

 private:
  double _step;
  double _pending = 0.0;
};

}  // namespace corvane::platform
