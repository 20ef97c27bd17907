#pragma once
// Baseline JPEG through TurboJPEG: 4:4:4 (no chroma subsampling), standard
// Huffman tables (no optimisation pass), IJG quality 1..100.
#include <string>

#include "receiver/image/ycc_image.hpp"

namespace corvane::image {

class JpegEncoder {
 public:
  JpegEncoder();
  ~JpegEncoder();
  JpegEncoder(const JpegEncoder&) = delete;
  JpegEncoder& operator=(const JpegEncoder&) = delete;

  // Appends the JPEG file of `image` to `out`. Throws ImageError.
  void encode(const YccImage& image, int quality, std::string& out);

 private:
  void* _handle;
  unsigned char* _buffer = nullptr;
  unsigned long _buffer_size = 0;
};

}  // namespace corvane::image
