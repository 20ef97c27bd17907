#include "receiver/image/ycc_converter.hpp"

#include <turbojpeg.h>

#include <string>

namespace corvane::image {

YccConverter::YccConverter() : _handle(tjInitCompress()) {
  if (_handle == nullptr) {
    throw ImageError(std::string("cannot start the colour converter: ") + tjGetErrorStr2(nullptr));
  }
}

YccConverter::~YccConverter() { tjDestroy(_handle); }

void YccConverter::convert(const platform::CapturedImage& pixels, YccImage& out) {
  out.allocate(pixels.width, pixels.height);
  unsigned char* planes[3] = {out.plane(0), out.plane(1), out.plane(2)};
  int strides[3] = {out.stride(0), out.stride(1), out.stride(2)};
  int format = pixels.layout == platform::PixelLayout::rgb24 ? TJPF_RGB : TJPF_BGRX;
  if (tjEncodeYUVPlanes(_handle, pixels.pixels.data(), pixels.width, pixels.stride, pixels.height,
                        format, planes, strides, TJSAMP_444, 0) != 0) {
    throw ImageError(std::string("colour conversion failed: ") + tjGetErrorStr2(_handle));
  }
}

}  // namespace corvane::image
