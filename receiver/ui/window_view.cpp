#include "receiver/ui/window_view.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::ui {

// The width a progress bar is drawn against before it has been laid out.
constexpr int UNLAID_PROGRESS_WIDTH = 332;

const Element* find_element(const Element& root, std::string_view id) {
  if (root.id == id) return &root;
  for (const Element& child : root.children) {
    if (const Element* found = find_element(child, id)) return found;
  }
  return nullptr;
}

int progress_fill_width(double fraction, int width) {
  const int w = width == 0 ? UNLAID_PROGRESS_WIDTH : width;
  // NaN compares false everywhere and would pass through clamp unchanged.
  const double pct = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  return static_cast<int>(std::floor(w * pct));
}

}  // namespace corvane::ui
