/*
 * Encodes text as a QR code and renders it in one of three forms: a plain grid of modules, lines
 * of block characters for a terminal, or a PNG inside a data URL. All three start from the same
 * encoder, so they share its error handling and settings. The PNG path goes through pixel rows,
 * PNG compression and base64 in turn. Failures surface as exceptions, and the C libraries' objects
 * are held by owning pointers, so they are released then too.
 */
#include "receiver/pairing/qr.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <qrencode.h>
#include <sodium.h>
#include <spng.h>

namespace corvane::pairing {
namespace {

// Changing this breaks render_rows, which relies on a module filling exactly one byte of one-bit
// pixels.
constexpr int MODULE_PX = 8;
constexpr int QUIET_ZONE_MODULES = 2;
constexpr const char* DATA_URL_PREFIX = "data:image/png;base64,";
// The quiet zone a camera needs around a code on a screen of text.
constexpr int TERMINAL_QUIET_ZONE_MODULES = 4;
constexpr const char* TERMINAL_COLOURS = "\x1b[30;107m";  // black on bright white
constexpr const char* TERMINAL_RESET = "\x1b[0m";
constexpr const char* UPPER_HALF = "\xE2\x96\x80";  // U+2580
constexpr const char* LOWER_HALF = "\xE2\x96\x84";  // U+2584
constexpr const char* FULL_BLOCK = "\xE2\x96\x88";  // U+2588

struct QrcodeDeleter {
  void operator()(QRcode* code) const { QRcode_free(code); }
};
struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
// For memory that a C library allocated with malloc and handed over to the caller.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

std::unique_ptr<QRcode, QrcodeDeleter> encode_qr(const std::string& data) {
  // The C interface stops at the first NUL byte; encoding only the part
  // before it would give a code for different text.
  if (data.find('\0') != std::string::npos) {
    throw std::runtime_error("QR encoding failed: text contains a NUL byte");
  }
  // Cleared first, so that a value left by an earlier call is not reported as the cause of this
  // failure.
  errno = 0;
  // Version 0 lets the library pick the smallest symbol that fits at the lowest error correction
  // level; the final 1 keeps upper and lower case apart.
  std::unique_ptr<QRcode, QrcodeDeleter> code(
      QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_L, QR_MODE_8, 1));
  if (!code) {
    // Saved at once, since building the message may itself change errno.
    int err = errno;
    throw std::runtime_error(
        std::string("QR encoding failed: ") +
        (err == ERANGE ? "text too long" : std::generic_category().message(err)));
  }
  return code;
}

// One bit per pixel, 0 black and 1 white. A module is 8 pixels wide, so each
// module takes exactly one byte of a row.
std::vector<std::uint8_t> render_rows(const QRcode& code, int side_modules) {
  // For a code 21 modules wide, the side is 21 + 2 * 2 = 25 modules: 25 bytes per row, 200 rows,
  // 5000 bytes in all.
  const auto row_bytes = static_cast<std::size_t>(side_modules);
  std::vector<std::uint8_t> module_row(row_bytes);
  std::vector<std::uint8_t> image;
  image.reserve(row_bytes * static_cast<std::size_t>(side_modules * MODULE_PX));
  for (int my = 0; my < side_modules; ++my) {
    for (int mx = 0; mx < side_modules; ++mx) {
      int x = mx - QUIET_ZONE_MODULES;
      int y = my - QUIET_ZONE_MODULES;
      // Positions in the quiet zone fall outside the code and count as light. Only the lowest bit
      // of a module's byte says whether it is dark; the others carry information about its role.
      bool dark = x >= 0 && y >= 0 && x < code.width && y < code.width &&
                  (code.data[y * code.width + x] & 1) != 0;
      module_row[static_cast<std::size_t>(mx)] = dark ? 0x00 : 0xFF;
    }
    for (int i = 0; i < MODULE_PX; ++i)
      image.insert(image.end(), module_row.begin(), module_row.end());
  }
  return image;
}

std::string encode_png(std::vector<std::uint8_t>& pixels, std::uint32_t side_px) {
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!ctx) throw std::runtime_error("PNG encoding failed: out of memory");
  auto check = [](int rc) {
    if (rc != 0) throw std::runtime_error(std::string("PNG encoding failed: ") + spng_strerror(rc));
  };
  // Has to be set before encoding, or there is no internal buffer to fetch afterwards.
  check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
  spng_ihdr ihdr{};
  ihdr.width = side_px;
  ihdr.height = side_px;
  ihdr.bit_depth = 1;
  ihdr.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  check(spng_set_ihdr(ctx.get(), &ihdr));
  // SPNG_FMT_PNG means the pixels are already laid out as the header says, one bit each; the
  // finalize flag writes the closing chunk.
  check(spng_encode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG,
                          SPNG_ENCODE_FINALIZE));
  std::size_t len = 0;
  int rc = 0;
  // The buffer belongs to the caller from here on and is not freed with the context.
  std::unique_ptr<void, FreeDeleter> buffer(spng_get_png_buffer(ctx.get(), &len, &rc));
  // A missing buffer throws even if the library reported no error code.
  if (!buffer) check(rc != 0 ? rc : SPNG_EINTERNAL);
  return std::string(static_cast<const char*>(buffer.get()), len);
}

std::string base64(const std::string& bytes) {
  // Repeated calls do no harm, so this works whether or not a PairingManager was created before.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  const int variant = sodium_base64_VARIANT_ORIGINAL;
  // The length includes a terminating NUL: 3 bytes give 4 characters and a size of 5, cut back to
  // 4 below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), variant);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Coordinates outside the code are light, which lets callers walk straight through the quiet zone.
bool is_dark(const QRcode& code, int x, int y) {
  return x >= 0 && y >= 0 && x < code.width && y < code.width &&
         (code.data[y * code.width + x] & 1) != 0;
}

}  // namespace

QrModules qr_modules(const std::string& data) {
  auto code = encode_qr(data);
  QrModules modules;
  modules.width = code->width;
  // Row by row from the top left: module (x, y) is at y * width + x.
  modules.dark.resize(static_cast<std::size_t>(code->width) * code->width);
  for (std::size_t i = 0; i < modules.dark.size(); ++i) modules.dark[i] = (code->data[i] & 1) != 0;
  return modules;
}

// Each character cell shows two module rows, one above the other, which keeps modules roughly
// square. A code 21 wide spans rows -4 to 24, 29 in all, and so takes 15 lines, the last of them
// half used.
std::string qr_terminal_text(const std::string& data, const std::string& indent, bool colours) {
  auto code = encode_qr(data);
  const int first = -TERMINAL_QUIET_ZONE_MODULES;
  const int end = code->width + TERMINAL_QUIET_ZONE_MODULES;
  std::string out;
  for (int y = first; y < end; y += 2) {
    out += indent;
    if (colours) out += TERMINAL_COLOURS;
    for (int x = first; x < end; ++x) {
      // With colours the blocks are the dark modules (black on white);
      // without, the light ones (the console's light text on its dark
      // background). The half line below the last row is the console's own.
      const bool top = is_dark(*code, x, y) == colours;
      const bool bottom = y + 1 < end ? is_dark(*code, x, y + 1) == colours : false;
      // A dark module above a light one gives the upper half block with colours and the lower half
      // block without.
      out += top && bottom ? FULL_BLOCK : top ? UPPER_HALF : bottom ? LOWER_HALF : " ";
    }
    // Reset before the line break, so that the white background does not spill over the rest of
    // the line.
    if (colours) out += TERMINAL_RESET;
    out += '\n';
  }
  return out;
}

std::string generate_qr_data_url(const std::string& data) {
  auto code = encode_qr(data);
  const int side_modules = code->width + 2 * QUIET_ZONE_MODULES;
  auto pixels = render_rows(*code, side_modules);
  std::string png = encode_png(pixels, static_cast<std::uint32_t>(side_modules * MODULE_PX));
  return DATA_URL_PREFIX + base64(png);
}

}  // namespace corvane::pairing
