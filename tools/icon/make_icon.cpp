// Writes the program's icon file (corvane.ico) from the tray icon's mark
// (_make_tray_icon) at 16, 24, 32, 48 and 256 pixels, each as a 32-bit
// image with its alpha and an AND mask, as Windows' icon resources hold them.
//
//   make_icon OUT.ico
//
// The icon in the source tree (receiver/platform/win32/resources/) is made
// with it; run it again after the mark changes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "receiver/tray/images.hpp"

namespace {

constexpr int SIZES[] = {16, 24, 32, 48, 256};

void put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// BITMAPINFOHEADER (height doubled: colour rows, then the mask), BGRA rows
// from the bottom, then the 1-bit AND mask (all zero: the alpha decides).
std::string dib(const corvane::ui::RgbaImage& img) {
  std::string out;
  const int n = img.width;
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(n));
  put32(out, static_cast<std::uint32_t>(2 * n));
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // BI_RGB
  const int mask_row = ((n + 31) / 32) * 4;
  put32(out, static_cast<std::uint32_t>(n * n * 4 + mask_row * n));
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  put32(out, 0);
  for (int y = n - 1; y >= 0; --y) {
    for (int x = 0; x < n; ++x) {
      const std::uint8_t* p = &img.pixels[(static_cast<std::size_t>(y) * n + x) * 4];
      out += static_cast<char>(p[2]);
      out += static_cast<char>(p[1]);
      out += static_cast<char>(p[0]);
      out += static_cast<char>(p[3]);
    }
  }
  out.append(static_cast<std::size_t>(mask_row) * n, '\0');
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon OUT.ico\n");
    return 2;
  }
  std::vector<std::string> images;
  for (int size : SIZES) images.push_back(dib(corvane::tray::_make_tray_icon(size)));
  std::string file;
  put16(file, 0);
  put16(file, 1);  // an icon
  put16(file, static_cast<unsigned>(images.size()));
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = SIZES[i];
    file += static_cast<char>(size >= 256 ? 0 : size);
    file += static_cast<char>(size >= 256 ? 0 : size);
    file += '\0';  // no palette
    file += '\0';
    put16(file, 1);
    put16(file, 32);
    put32(file, static_cast<std::uint32_t>(images[i].size()));
    put32(file, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) file += image;
  std::ofstream out(argv[1], std::ios::binary);
  out.write(file.data(), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
