#pragma once
#include <string>
#include <vector>

namespace corvane::pairing {

// The modules of the QR code of `data` (level L, smallest version), without
// a quiet zone. Throws on failure.
struct QrModules {
  int width = 0;           // modules per side
  std::vector<bool> dark;  // width * width, row by row
  bool is_dark(int x, int y) const {
    return x >= 0 && y >= 0 && x < width && y < width &&
           dark[static_cast<std::size_t>(y) * width + x];
  }
};
QrModules qr_modules(const std::string& data);

// A PNG of the QR code of `data` (level L, smallest version, 8-pixel modules,
// 2-module quiet zone) as a "data:image/png;base64," URL. Throws on failure.
std::string generate_qr_data_url(const std::string& data);

// The QR code of `data` for a text terminal: each character is one module
// wide and two modules tall (Unicode half blocks), drawn in black on a
// bright white background set with ANSI colours, so the modules are dark on
// light whatever the terminal's own colours, with a 4-module quiet zone.
// Each line starts with `indent` and ends with a colour reset and "\n".
// Without `colours` (a console that takes no ANSI sequences) there are no
// colour codes, and the blocks draw the light modules and the quiet zone
// instead, for the light-on-dark text of such consoles.
// Throws on failure.
std::string qr_terminal_text(const std::string& data, const std::string& indent = "  ",
                             bool colours = true);

}  // namespace corvane::pairing
