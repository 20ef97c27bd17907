#pragma once
// Grabbed RGB pixels to full-range Y, Cb, Cr planes (the JFIF conversion)
// through TurboJPEG's vectorised colour converter.
#include "receiver/image/ycc_image.hpp"
#include "receiver/platform/capture.hpp"

namespace corvane::image {

class YccConverter {
 public:
  YccConverter();
  ~YccConverter();
  YccConverter(const YccConverter&) = delete;
  YccConverter& operator=(const YccConverter&) = delete;

  // Converts `pixels` to the planes of `out`, sized to match. Throws ImageError.
  void convert(const platform::CapturedImage& pixels, YccImage& out);

 private:
  void* _handle;
};

}  // namespace corvane::image
