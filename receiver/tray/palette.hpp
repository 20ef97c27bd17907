#pragma once
// The status window's colours.
#include "receiver/ui/window_view.hpp"

namespace corvane::tray {

using ui::Colour;
using ui::parse_colour;

inline constexpr Colour BG = parse_colour("#1a1a2e");
inline constexpr Colour SURFACE = parse_colour("#16213e");
inline constexpr Colour ACCENT = parse_colour("#e94560");
inline constexpr Colour TEXT = parse_colour("#eee");
inline constexpr Colour MUTED = parse_colour("#8892b0");
inline constexpr Colour GREEN = parse_colour("#00c853");
inline constexpr Colour BLUE = parse_colour("#4a90d9");
inline constexpr Colour BLUE_HOVER = parse_colour("#5ca0e9");
inline constexpr Colour CARD_BORDER = parse_colour("#303060");
// The pairing separator, the info card's border and the progress track.
inline constexpr Colour RULE = parse_colour("#2a2a4e");
inline constexpr Colour WHITE = parse_colour("#fff");
// The pairing QR: near-black modules on a near-white tile (contrast about
// 17:1). Scanners need dark modules on light, and a phone camera pointed at
// a screen loses a low-contrast code in its own noise.
inline constexpr Colour QR_DARK = parse_colour("#111111");
inline constexpr Colour QR_LIGHT = parse_colour("#f5f5f5");

}  // namespace corvane::tray
