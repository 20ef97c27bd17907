#include "receiver/platform/wheel_remainder.hpp"

#include <cmath>

namespace corvane::platform {

double WheelRemainder::add(double amount) {
  if ((amount > 0 && _pending < 0) || (amount < 0 && _pending > 0)) _pending = 0.0;
  _pending += amount;
  const double steps = std::trunc(_pending / _step);
  if (steps != 0) _pending -= steps * _step;
  return steps;
}

}  // namespace corvane::platform
