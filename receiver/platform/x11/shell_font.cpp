#include "receiver/platform/x11/shell_font.hpp"

#include <X11/Xft/Xft.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "receiver/platform/x11/shell_pixels.hpp"

namespace corvane::platform::x11 {
namespace {

constexpr double POINTS_PER_INCH = 72.0;

// What fontconfig is asked for after the view's family.
const char* generic_family(const std::string& family) {
  return family == "Consolas" ? "monospace" : "sans-serif";
}

// Selectors and joiners shape emoji; alone they draw as boxes.
bool invisible(FcChar32 c) { return (c >= 0xfe00 && c <= 0xfe0f) || c == 0x200d; }

std::vector<FcChar32> code_points(const std::string& text) {
  std::vector<FcChar32> out;
  const auto* p = reinterpret_cast<const FcChar8*>(text.data());
  int left = static_cast<int>(text.size());
  while (left > 0) {
    FcChar32 c = 0;
    const int used = FcUtf8ToUcs4(p, &c, left);
    if (used <= 0) {
      ++p;
      --left;
      continue;  // a stray byte
    }
    if (!invisible(c)) out.push_back(c);
    p += used;
    left -= used;
  }
  return out;
}

// The core font's form of the text: Latin-1, typographic punctuation in
// its plain form, symbols and emoji (decoration here) left out, anything
// else as '?'.
std::string latin1(const std::string& text) {
  std::string out;
  for (FcChar32 c : code_points(text)) {
    if (c < 0x100) {
      out += static_cast<char>(c);
    } else if (c == 0x2013 || c == 0x2014) {
      out += '-';
    } else if (c == 0x2018 || c == 0x2019) {
      out += '\'';
    } else if (c == 0x201c || c == 0x201d) {
      out += '"';
    } else if (c == 0x2026) {
      out += "...";
    } else if (c == 0x2190) {
      out += "<-";
    } else if (c == 0x2192 || c == 0x279c) {
      out += "->";
    } else if (c < 0x2190) {
      out += '?';
    }
  }
  return out;
}

FcPattern* pattern_for(const ui::Font& font, double pixels) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.family.c_str()));
  FcPatternAddString(pattern, FC_FAMILY,
                     reinterpret_cast<const FcChar8*>(generic_family(font.family)));
  FcPatternAddDouble(pattern, FC_PIXEL_SIZE, pixels);
  FcPatternAddInteger(pattern, FC_WEIGHT, font.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  return pattern;
}

}  // namespace

struct TextRenderer::Face {
  Display* display = nullptr;
  ui::Font font;
  double pixels = 0;
  XftFont* primary = nullptr;
  std::map<FcChar32, XftFont*> by_char;
  std::set<XftFont*> opened;

  ~Face() {
    for (XftFont* f : opened) XftFontClose(display, f);
  }

  XftFont* open(FcPattern* pattern) {
    FcResult result;
    FcPattern* match = XftFontMatch(display, DefaultScreen(display), pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return nullptr;
    XftFont* f = XftFontOpenPattern(display, match);  // owns the match from here
    if (f == nullptr) {
      FcPatternDestroy(match);
      return nullptr;
    }
    opened.insert(f);
    return f;
  }

  XftFont* for_char(FcChar32 c) {
    if (XftCharExists(display, primary, c)) return primary;
    auto found = by_char.find(c);
    if (found != by_char.end()) return found->second;
    FcPattern* pattern = pattern_for(font, pixels);
    FcCharSet* chars = FcCharSetCreate();
    FcCharSetAddChar(chars, c);
    FcPatternAddCharSet(pattern, FC_CHARSET, chars);
    FcCharSetDestroy(chars);
    XftFont* f = open(pattern);
    if (f != nullptr && !XftCharExists(display, f, c)) f = nullptr;
    by_char[c] = f ? f : primary;
    return by_char[c];
  }

  // Runs of characters that one font draws, with their advances.
  template <typename Visit>
  int walk(const std::vector<FcChar32>& chars, Visit visit) {
    int x = 0;
    std::size_t i = 0;
    while (i < chars.size()) {
      XftFont* f = for_char(chars[i]);
      std::size_t j = i + 1;
      while (j < chars.size() && for_char(chars[j]) == f) ++j;
      XGlyphInfo extents;
      XftTextExtents32(display, f, &chars[i], static_cast<int>(j - i), &extents);
      visit(f, x, &chars[i], static_cast<int>(j - i));
      x += extents.xOff;
      i = j;
    }
    return x;
  }
};

int desktop_dpi(Display* display) {
  constexpr int BASE = 96;
  const char* value = XGetDefault(display, "Xft", "dpi");
  if (value == nullptr) return BASE;
  char* end = nullptr;
  const double dpi = std::strtod(value, &end);
  // A resource that is not a sensible resolution is ignored.
  if (end == value || dpi < BASE / 2.0 || dpi > BASE * 5.0) return BASE;
  return static_cast<int>(std::lround(dpi));
}

TextRenderer::TextRenderer(Display* display, int dpi) : _display(display), _dpi(dpi) {}

TextRenderer::~TextRenderer() {
  _faces.clear();
  if (_core != nullptr) XFreeFont(_display, _core);
}

TextRenderer::Face& TextRenderer::_face(const ui::Font& font) {
  auto key = std::make_tuple(font.family, font.size_pt, font.bold);
  auto& slot = _faces[key];
  if (!slot) {
    slot = std::make_unique<Face>();
    slot->display = _display;
    slot->font = font;
    slot->pixels = font.size_pt * _dpi / POINTS_PER_INCH;
    slot->primary = slot->open(pattern_for(font, slot->pixels));
    if (slot->primary == nullptr && _core == nullptr) _core = XLoadQueryFont(_display, "fixed");
  }
  return *slot;
}

TextSize TextRenderer::measure(const ui::Font& font, const std::string& text) {
  Face& face = _face(font);
  if (face.primary != nullptr) {
    const int width = face.walk(code_points(text), [](XftFont*, int, const FcChar32*, int) {});
    return {width, face.primary->ascent + face.primary->descent};
  }
  if (_core == nullptr) return {0, 0};
  const std::string shown = latin1(text);
  return {XTextWidth(_core, shown.c_str(), static_cast<int>(shown.size())),
          _core->ascent + _core->descent};
}

void TextRenderer::draw(Drawable drawable, GC gc, const ui::Font& font, int x, int y,
                        const std::string& text, ui::Colour colour) {
  Face& face = _face(font);
  const int screen = DefaultScreen(_display);
  if (face.primary != nullptr) {
    Visual* visual = DefaultVisual(_display, screen);
    Colormap colormap = DefaultColormap(_display, screen);
    XftDraw* draw = XftDrawCreate(_display, drawable, visual, colormap);
    if (draw == nullptr) return;
    XRenderColor value{static_cast<unsigned short>(colour.r * 257),
                       static_cast<unsigned short>(colour.g * 257),
                       static_cast<unsigned short>(colour.b * 257), 0xffff};
    XftColor xft_colour;
    XftColorAllocValue(_display, visual, colormap, &value, &xft_colour);
    const int baseline = y + face.primary->ascent;
    face.walk(code_points(text), [&](XftFont* f, int dx, const FcChar32* chars, int count) {
      XftDrawString32(draw, &xft_colour, f, x + dx, baseline, chars, count);
    });
    XftColorFree(_display, visual, colormap, &xft_colour);
    XftDrawDestroy(draw);
    return;
  }
  if (_core == nullptr) return;
  XSetFont(_display, gc, _core->fid);
  XSetForeground(_display, gc, PixelFormat(_display).pixel(colour));
  const std::string shown = latin1(text);
  XDrawString(_display, drawable, gc, x, y + _core->ascent, shown.c_str(),
              static_cast<int>(shown.size()));
}

}  // namespace corvane::platform::x11
