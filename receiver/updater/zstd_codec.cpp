#include "receiver/updater/zstd_codec.hpp"

#include <zstd.h>

#include <algorithm>
#include <memory>

namespace corvane::updater {

namespace {

constexpr int COMPRESS_THREADS = 4;

// Enough window for the reference and the output together; patch-from
// needs the reference inside the window.
int window_log_for(std::size_t bytes) {
  ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  int log = std::max(bounds.lowerBound, 10);
  while (log < bounds.upperBound && (std::size_t{1} << log) < bytes) ++log;
  return log;
}

void check(std::size_t rc, const char* what) {
  if (ZSTD_isError(rc)) throw CodecError(std::string(what) + ": " + ZSTD_getErrorName(rc));
}

std::string compress(std::string_view reference, std::string_view data, int level) {
  std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  if (!cctx) throw CodecError("zstd is out of memory");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level), "compression level");
  check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1), "checksum");
  // Threads where the library has them (the output does not depend on it).
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, COMPRESS_THREADS);
  if (!reference.empty()) {
    int log = window_log_for(std::max(reference.size(), data.size()) + 1);
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, log), "window");
    check(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1),
          "long matching");
    check(ZSTD_CCtx_refPrefix(cctx.get(), reference.data(), reference.size()), "reference");
  }
  std::string out(ZSTD_compressBound(data.size()), '\0');
  std::size_t n = ZSTD_compress2(cctx.get(), out.data(), out.size(), data.data(), data.size());
  check(n, "compression");
  out.resize(n);
  return out;
}

}  // namespace

std::string zstd_compress(std::string_view data, int level) { return compress({}, data, level); }

std::string zstd_compress_delta(std::string_view reference, std::string_view data, int level) {
  return compress(reference, data, level);
}

std::string zstd_decompress(std::string_view frame, std::string_view reference,
                            std::uint64_t expected_size) {
  unsigned long long declared = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR || declared != expected_size) {
    throw CodecError("the package is not a zstd frame of the expected size");
  }
  if (ZSTD_findFrameCompressedSize(frame.data(), frame.size()) != frame.size()) {
    throw CodecError("the package is not exactly one zstd frame");
  }
  std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!dctx) throw CodecError("zstd is out of memory");
  check(ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax,
                               ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound),
        "window");
  if (!reference.empty()) {
    check(ZSTD_DCtx_refPrefix(dctx.get(), reference.data(), reference.size()), "reference");
  }
  std::string out(static_cast<std::size_t>(expected_size), '\0');
  std::size_t n =
      ZSTD_decompressDCtx(dctx.get(), out.data(), out.size(), frame.data(), frame.size());
  check(n, "the package cannot be decompressed");
  if (n != expected_size) throw CodecError("the package decompressed to an unexpected size");
  return out;
}

}  // namespace corvane::updater
