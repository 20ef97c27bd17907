#pragma once
// Text for the status window and the tray menu: Xft fonts found through
// fontconfig (the view's family, then the generic family), with each
// character the font lacks (emoji, arrows) drawn in a font that has it. A
// display without Xft fonts gets the core font "fixed", which shows what
// it can of the text.
#include <X11/Xlib.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include "receiver/ui/window_view.hpp"

namespace corvane::platform::x11 {

// The desktop's text resolution: the Xft.dpi resource that desktops set for
// high-density screens, 96 without one. Lengths of views and menus (96 DPI
// pixels) and font sizes scale by it.
int desktop_dpi(Display* display);

struct TextSize {
  int width = 0, height = 0;
};

class TextRenderer {
 public:
  TextRenderer(Display* display, int dpi);
  ~TextRenderer();
  TextRenderer(const TextRenderer&) = delete;
  TextRenderer& operator=(const TextRenderer&) = delete;

  // One line of UTF-8 text in `font`: its width and the font's line height.
  TextSize measure(const ui::Font& font, const std::string& text);
  // Draws it with its line's top at y.
  void draw(Drawable drawable, GC gc, const ui::Font& font, int x, int y, const std::string& text,
            ui::Colour colour);

 private:
  struct Face;
  Face& _face(const ui::Font& font);

  Display* _display;
  int _dpi;
  std::map<std::tuple<std::string, int, bool>, std::unique_ptr<Face>> _faces;
  XFontStruct* _core = nullptr;
};

}  // namespace corvane::platform::x11
