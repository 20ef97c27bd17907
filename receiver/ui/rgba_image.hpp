#pragma once
// A picture as straight-alpha RGBA bytes, row by row from the top left.
#include <cstdint>
#include <vector>

namespace corvane::ui {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes: R, G, B, A

  RgbaImage() = default;
  RgbaImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4) {}
  bool empty() const { return width <= 0 || height <= 0; }
};

}  // namespace corvane::ui
