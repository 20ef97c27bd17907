/*
 * Converts RGBA pictures into the two forms GDI takes: an icon handle that keeps the alpha
 * channel, and opaque BGRA rows already blended over a background. Both conversions share one
 * bitmap header, reject a picture whose pixel buffer is too short for its size, and swap red and
 * blue on the way.
 */
#include "receiver/platform/win32/shell_icon.hpp"

#include <cstring>
#include <vector>

namespace corvane::platform::win32 {
namespace {

BITMAPINFO top_down_32bit(int width, int height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace

IconHandle make_icon(const ui::RgbaImage& image) {
  // The size is computed in size_t so that large dimensions do not overflow int. A buffer shorter
  // than four bytes per pixel would be read past its end below.
  if (image.empty() ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return nullptr;
  }
  BITMAPINFO info = top_down_32bit(image.width, image.height);
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP colour = ::CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  // Icons take straight (not premultiplied) alpha.
  auto* out = static_cast<std::uint8_t*>(bits);
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    // The picture holds R, G, B, A while a 32-bit DIB holds B, G, R, A, so bytes 0 and 2 change
    // places.
    out[i * 4 + 0] = p[2];
    out[i * 4 + 1] = p[1];
    out[i * 4 + 2] = p[0];
    out[i * 4 + 3] = p[3];
  }
  // The alpha channel decides; the mask is all zeros (word-aligned rows).
  std::vector<std::uint8_t> zeros(static_cast<std::size_t>((image.width + 15) / 16 * 2) *
                                  image.height);
  // One bit per pixel, each row padded to 16 bits: 16 pixels take 2 bytes, 17 take 4.
  HBITMAP mask = ::CreateBitmap(image.width, image.height, 1, 1, zeros.data());
  ICONINFO icon_info{};
  icon_info.fIcon = TRUE;
  icon_info.hbmMask = mask;
  icon_info.hbmColor = colour;
  // The system copies both bitmaps into the icon, so they are deleted here whether or not this
  // succeeds.
  HICON icon = mask != nullptr ? ::CreateIconIndirect(&icon_info) : nullptr;
  if (mask != nullptr) ::DeleteObject(mask);
  ::DeleteObject(colour);
  return IconHandle(icon);
}

DibPixels dib_over(const ui::RgbaImage& image, ui::Colour behind) {
  DibPixels dib;
  if (image.empty() ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 4) {
    return dib;
  }
  dib.info = top_down_32bit(image.width, image.height);
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  dib.bgra.resize(count * 4);
  auto blend = [](int top, int under, int alpha) {
    // Adding 127 rounds to the nearest value: 200 over 100 at alpha 128 gives (25600 + 12700 +
    // 127) / 255 = 150.
    return (top * alpha + under * (255 - alpha) + 127) / 255;
  };
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * 4];
    dib.bgra[i * 4 + 0] = static_cast<std::uint8_t>(blend(p[2], behind.b, p[3]));
    dib.bgra[i * 4 + 1] = static_cast<std::uint8_t>(blend(p[1], behind.g, p[3]));
    dib.bgra[i * 4 + 2] = static_cast<std::uint8_t>(blend(p[0], behind.r, p[3]));
    dib.bgra[i * 4 + 3] = 255;
  }
  return dib;
}

}  // namespace corvane::platform::win32
