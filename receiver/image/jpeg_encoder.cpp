/*
 * Compresses planar pictures to JPEG with a TurboJPEG handle and a work buffer that both live as
 * long as the encoder. A call to encode enlarges the buffer when the picture's worst case exceeds
 * it, compresses into it and appends the bytes produced to the caller's string, whose earlier
 * content stays.
 */
#include "receiver/image/jpeg_encoder.hpp"

#include <turbojpeg.h>

#include <climits>

namespace corvane::image {
namespace {

[[noreturn]] void fail(void* handle, const char* what) {
  throw ImageError(std::string(what) + ": " + tjGetErrorStr2(handle));
}

}  // namespace

JpegEncoder::JpegEncoder() : _handle(tjInitCompress()) {
  if (_handle == nullptr)
    throw ImageError(std::string("cannot start the JPEG encoder: ") + tjGetErrorStr2(nullptr));
}

JpegEncoder::~JpegEncoder() {
  tjFree(_buffer);
  tjDestroy(_handle);
}

void JpegEncoder::encode(const YccImage& image, int quality, std::string& out) {
  unsigned long needed = tjBufSize(image.width(), image.height(), TJSAMP_444);
  // tjBufSize reports bad dimensions as -1, and tjAlloc takes an int, so both cases must be
  // refused before the cast below.
  if (needed == static_cast<unsigned long>(-1) || needed > static_cast<unsigned long>(INT_MAX)) {
    throw ImageError("a JPEG of " + std::to_string(image.width()) + " x " +
                     std::to_string(image.height()) + " pixels is too large");
  }
  if (needed > _buffer_size) {
    tjFree(_buffer);
    _buffer = tjAlloc(static_cast<int>(needed));
    // A failed allocation records size 0, so a later call allocates again instead of using a null
    // buffer.
    _buffer_size = _buffer ? needed : 0;
    if (!_buffer) throw ImageError("cannot allocate the JPEG buffer");
  }
  const unsigned char* planes[3] = {image.plane(0), image.plane(1), image.plane(2)};
  int strides[3] = {image.stride(0), image.stride(1), image.stride(2)};
  // Goes in as the buffer's capacity and comes back as the length of the JPEG.
  unsigned long size = _buffer_size;
  // Into the buffer sized for the worst case, so TurboJPEG never reallocates.
  if (tjCompressFromYUVPlanes(_handle, planes, image.width(), strides, image.height(), TJSAMP_444,
                              &_buffer, &size, quality, TJFLAG_NOREALLOC) != 0) {
    fail(_handle, "JPEG encoding failed");
  }
  out.append(reinterpret_cast<const char*>(_buffer), size);
}

}  // namespace corvane::image
