#include "receiver/image/icon.hpp"

#include <spng.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "receiver/image/ycc_image.hpp"

namespace corvane::image {
namespace {

struct SpngFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
struct SwsFree {
  void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};

struct Rgba {
  std::vector<std::uint8_t> pixels;
  int width = 0;
  int height = 0;
};

Rgba decode_png(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw ImageError("cannot open the file");
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) throw ImageError("cannot start the PNG decoder");
  auto check = [](int rc) {
    if (rc != 0) throw ImageError(std::string("PNG: ") + spng_strerror(rc));
  };
  check(spng_set_image_limits(ctx.get(), MAX_ICON_SOURCE_SIZE, MAX_ICON_SOURCE_SIZE));
  check(spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size()));
  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr));
  std::size_t size = 0;
  check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size));
  Rgba image;
  image.width = static_cast<int>(ihdr.width);
  image.height = static_cast<int>(ihdr.height);
  image.pixels.resize(size);
  check(spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
  return image;
}

void premultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c)
      rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * a + 127) / 255);
  }
}

void unpremultiply(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    unsigned a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      unsigned v = a == 0 ? 0 : (rgba[i + c] * 255u + a / 2) / a;
      rgba[i + c] = static_cast<std::uint8_t>(v > 255 ? 255 : v);
    }
  }
}

std::vector<std::uint8_t> resample(const Rgba& source, int size) {
  std::unique_ptr<SwsContext, SwsFree> sws(
      sws_getContext(source.width, source.height, AV_PIX_FMT_RGBA, size, size, AV_PIX_FMT_RGBA,
                     SWS_LANCZOS | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP,
                     nullptr, nullptr, nullptr));
  if (!sws) throw ImageError("cannot create a scaling context for the icon");
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * size * 4);
  const std::uint8_t* src[4] = {source.pixels.data(), nullptr, nullptr, nullptr};
  int src_stride[4] = {source.width * 4, 0, 0, 0};
  std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
  int dst_stride[4] = {size * 4, 0, 0, 0};
  if (sws_scale(sws.get(), src, src_stride, 0, source.height, dst, dst_stride) != size) {
    throw ImageError("resampling the icon failed");
  }
  return out;
}

}  // namespace

Icon icon_from_rgba(std::vector<std::uint8_t> rgba, int size) {
  std::size_t count = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
  if (size < 1 || rgba.size() != count * 4) throw ImageError("icon pixels do not match its size");
  Icon icon;
  icon.size = size;
  icon.y.resize(count);
  icon.cb.resize(count);
  icon.cr.resize(count);
  icon.alpha.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    Ycc c = ycc_from_rgb(rgba[i * 4], rgba[i * 4 + 1], rgba[i * 4 + 2]);
    icon.y[i] = c.y;
    icon.cb[i] = c.cb;
    icon.cr[i] = c.cr;
    icon.alpha[i] = rgba[i * 4 + 3];
  }
  icon.rgba = std::move(rgba);
  return icon;
}

Icon load_icon(const std::filesystem::path& path, int size) {
  if (size < 1) throw ImageError("an icon needs at least one pixel");
  Rgba source = decode_png(path);
  if (source.width == size && source.height == size) {
    return icon_from_rgba(std::move(source.pixels), size);
  }
  premultiply(source.pixels);
  std::vector<std::uint8_t> pixels = resample(source, size);
  unpremultiply(pixels);
  return icon_from_rgba(std::move(pixels), size);
}

}  // namespace corvane::image
