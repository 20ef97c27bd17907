/*
 * Resamples pictures with libswscale into full-range planar 4:4:4. Both scale overloads check
 * their images, have _prepare supply a context that matches the sizes and source format, and pass
 * an AVFrame to _run. A grabbed picture gets a temporary frame around its own pixels, while a
 * YccImage hands over the frame it already has. The cached context is state shared by successive
 * calls, so one scaler must not serve two threads at once.
 */
#include "receiver/image/lanczos_scaler.hpp"

#include <algorithm>
#include <string>
#include <thread>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace corvane::image {

struct LanczosScaler::Context {
  SwsContext* sws = nullptr;
  int src_w = 0, src_h = 0, src_format = AV_PIX_FMT_NONE, dst_w = 0, dst_h = 0;
  // sws_freeContext accepts null, so a Context whose allocation failed can be destroyed too.
  ~Context() { sws_freeContext(sws); }
};

namespace {

unsigned thread_count(unsigned requested) {
  if (requested > 0) return requested;
  // hardware_concurrency may return 0 when the count is unknown, which the clamp turns into 1; 16
  // processors give 4. An explicit request is not capped.
  return std::clamp(std::thread::hardware_concurrency(), 1u, MAX_SCALER_THREADS);
}

void set_option(SwsContext* sws, const char* name, std::int64_t value) {
  if (av_opt_set_int(sws, name, value, 0) < 0) {
    throw ImageError(std::string("cannot set the scaler option ") + name);
  }
}

struct FrameFree {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Free callback for av_buffer_create that frees nothing, because the pixels stay the property of
// the CapturedImage.
void borrowed(void*, std::uint8_t*) {}

}  // namespace

LanczosScaler::LanczosScaler(unsigned threads) : _threads(thread_count(threads)) {}
LanczosScaler::~LanczosScaler() = default;

void LanczosScaler::_prepare(int src_w, int src_h, int src_format, int dst_w, int dst_h) {
  if (_context && _context->src_w == src_w && _context->src_h == src_h &&
      _context->src_format == src_format && _context->dst_w == dst_w && _context->dst_h == dst_h) {
    return;
  }
  // The old context goes first and the new one is stored only after it is initialised and its
  // sizes are noted. If a step throws, _context stays null and the next call builds afresh rather
  // than matching a half-made context.
  _context.reset();
  auto context = std::make_unique<Context>();
  context->sws = sws_alloc_context();
  if (!context->sws) throw ImageError("cannot allocate a scaling context");
  set_option(context->sws, "srcw", src_w);
  set_option(context->sws, "srch", src_h);
  set_option(context->sws, "src_format", src_format);
  // Range 1 means full-range levels, 0 to 255, on both sides, so levels are not squeezed into the
  // narrower video range.
  set_option(context->sws, "src_range", 1);
  set_option(context->sws, "dstw", dst_w);
  set_option(context->sws, "dsth", dst_h);
  set_option(context->sws, "dst_format", AV_PIX_FMT_YUV444P);
  set_option(context->sws, "dst_range", 1);
  // Full chroma from RGB input: the picture keeps 4:4:4 detail throughout.
  set_option(context->sws, "sws_flags", SWS_LANCZOS | SWS_FULL_CHR_H_INP);
  set_option(context->sws, "threads", _threads);
  // Initialisation reads the options set above, the thread count included, so they all have to be
  // in place by now.
  if (sws_init_context(context->sws, nullptr, nullptr) < 0) {
    throw ImageError("cannot create a scaling context for " + std::to_string(src_w) + " x " +
                     std::to_string(src_h) + " to " + std::to_string(dst_w) + " x " +
                     std::to_string(dst_h));
  }
  context->src_w = src_w;
  context->src_h = src_h;
  context->src_format = src_format;
  context->dst_w = dst_w;
  context->dst_h = dst_h;
  _context = std::move(context);
}

void LanczosScaler::_run(AVFrame* source, YccImage& target) {
  if (sws_scale_frame(_context->sws, target.frame(), source) < 0) {
    throw ImageError("resampling failed");
  }
}

void LanczosScaler::scale(const platform::CapturedImage& source, YccImage& target) {
  if (!target.frame()) throw ImageError("scaling needs an allocated target");
  if (source.width < 1 || source.height < 1) throw ImageError("scaling needs a source picture");
  const int format =
      source.layout == platform::PixelLayout::rgb24 ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_BGR0;
  _prepare(source.width, source.height, format, target.width(), target.height());
  // The grabbed pixels, lent to the scaler without a copy.
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  if (!frame) throw ImageError("cannot allocate a frame");
  auto* data = const_cast<std::uint8_t*>(source.pixels.data());
  // The buffer reference lets libswscale take a further reference to the frame; av_frame_ref
  // copies the pixels of a frame that has none. The read-only flag marks the buffer as not
  // writable, which keeps the const_cast above honest.
  frame->buf[0] =
      av_buffer_create(data, source.pixels.size(), borrowed, nullptr, AV_BUFFER_FLAG_READONLY);
  if (!frame->buf[0]) throw ImageError("cannot lend the picture to the scaler");
  frame->data[0] = data;
  frame->linesize[0] = source.stride;
  frame->width = source.width;
  frame->height = source.height;
  frame->format = format;
  _run(frame.get(), target);
}

void LanczosScaler::scale(const YccImage& source, YccImage& target) {
  if (!source.frame() || !target.frame()) throw ImageError("scaling needs allocated images");
  _prepare(source.width(), source.height(), AV_PIX_FMT_YUV444P, target.width(), target.height());
  _run(source.frame(), target);
}

}  // namespace corvane::image
