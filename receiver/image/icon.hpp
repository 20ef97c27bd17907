#pragma once
// A small RGBA picture (the pointer icon) read from a PNG file, resampled to
// a square with Lanczos, and kept both as RGBA and as Y, Cb, Cr planes for
// blending into a YccImage.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace corvane::image {

// Larger files are refused rather than decoded.
inline constexpr std::uint32_t MAX_ICON_SOURCE_SIZE = 4096;

struct Icon {
  int size = 0;                    // width and height
  std::vector<std::uint8_t> rgba;  // size * size pixels, straight (not premultiplied) alpha
  std::vector<std::uint8_t> y, cb, cr, alpha;  // size * size each
};

// Decodes the PNG at `path` to RGBA and resamples it to size x size with
// Lanczos (on premultiplied colour, so transparent pixels do not bleed into
// the edges). Throws ImageError.
Icon load_icon(const std::filesystem::path& path, int size);

// An icon from RGBA pixels that already have its size (tests, fallbacks).
Icon icon_from_rgba(std::vector<std::uint8_t> rgba, int size);

}  // namespace corvane::image
