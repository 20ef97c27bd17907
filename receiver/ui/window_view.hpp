#pragma once
// The status window as plain data: what it shows, in which fonts, sizes and
// colours, and what a click does. The core builds a whole WindowView for each
// state the window passes through; the shell draws it, and draws it again
// when it is given a new one. Nothing here touches a window system.
//
// Layout, for the shell to follow (all lengths in pixels at 96 DPI, font
// sizes in points):
// - The root is a `column` filling the window's client area.
// - A `column` stacks its children top to bottom. A child takes the width
//   left after its margin's left and right; `align` places it in that width
//   (`fill` stretches it, as lines, cards and progress bars are). Vertical
//   margins of neighbours add up (no collapsing). A column's `padding` is
//   inside its border and below its stripe.
// - A `row` places its children left to right, each after its margin; its
//   own `align` places the whole group (centre: the group is centred). A
//   child of a row with align `right` goes to the row's right end instead.
// - A child with `pin_bottom` leaves the flow: it is centred at the bottom of
//   its column, `margin.bottom` above the column's lower edge.
// - `text` is one line, its height that of the font; `foreground` on
//   `background`. A text with `on_click` is a link.
// - `button` is flat, without a border: text plus `padding` on each side in
//   `background`; while the pointer is on an enabled button, `hover_*`
//   replace the colours. A disabled button shows its own colours and takes
//   no clicks.
// - `line` is a filled rectangle `height` high in `background`.
// - `image` is `image` drawn at `width` x `height`, nearest-neighbour.
// - `progress` is a track `height` high in `background`, filled from the
//   left in `foreground` to progress_fill_width(fraction, its drawn width).
// - `hand_cursor`: the pointer becomes a hand over the element.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/ui/rgba_image.hpp"

namespace corvane::ui {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

// "#rgb" or "#rrggbb"; anything else gives black.
constexpr Colour parse_colour(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  if (hex.size() == 4 && hex[0] == '#') {
    return {static_cast<std::uint8_t>(nibble(hex[1]) * 17),
            static_cast<std::uint8_t>(nibble(hex[2]) * 17),
            static_cast<std::uint8_t>(nibble(hex[3]) * 17)};
  }
  if (hex.size() == 7 && hex[0] == '#') {
    return {static_cast<std::uint8_t>(nibble(hex[1]) * 16 + nibble(hex[2])),
            static_cast<std::uint8_t>(nibble(hex[3]) * 16 + nibble(hex[4])),
            static_cast<std::uint8_t>(nibble(hex[5]) * 16 + nibble(hex[6]))};
  }
  return {};
}

struct Font {
  std::string family = "Segoe UI";
  int size_pt = 10;
  bool bold = false;
};

struct Spacing {
  int left = 0, right = 0, top = 0, bottom = 0;
};

enum class ElementKind { text, button, line, image, progress, column, row };
enum class Align { centre, left, right, fill };

struct Element {
  ElementKind kind = ElementKind::text;
  // Names the element ("url", "code", "status", "copy_url", "install", ...):
  // tests and the virtual shell find elements by it.
  std::string id;
  std::string text;  // UTF-8
  Font font;
  Colour foreground;
  Colour background;
  std::optional<Colour> hover_foreground;
  std::optional<Colour> hover_background;
  Align align = Align::centre;
  Spacing margin;   // outside the element
  Spacing padding;  // a button's inner margin; a column's inner area
  int width = 0;    // image; 0 elsewhere (natural or fill)
  int height = 0;   // line, image, progress
  bool hand_cursor = false;
  bool enabled = true;
  bool pin_bottom = false;
  std::optional<Colour> border;  // column: a 1-pixel border in this colour
  std::optional<Colour> stripe;  // column: a stripe `stripe_height` high on top
  int stripe_height = 0;
  double fraction = 0;  // progress, as given (progress_fill_width clamps it)
  std::shared_ptr<const RgbaImage> image;
  // Left click; runs on the GUI thread. Buttons only when enabled.
  std::function<void()> on_click;
  std::vector<Element> children;  // column and row
};

struct WindowView {
  // Which view this is: "pairing", "update_checking", "update_available",
  // "up_to_date".
  std::string name;
  int x = 0, y = 0;           // where the window's top left corner goes
  int width = 0, height = 0;  // its client area
  Colour background;
  Element root;  // a column
};

// Depth-first search by id; null when absent.
const Element* find_element(const Element& root, std::string_view id);

// The filled width of a progress bar `width` pixels wide (332 when 0, a bar
// not laid out yet) for `fraction`, clamped to 0..1, truncated.
int progress_fill_width(double fraction, int width);

}  // namespace corvane::ui
