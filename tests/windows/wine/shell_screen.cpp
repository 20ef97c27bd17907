/*
 * Captures parts of an X display as packed RGB bytes, turns them into PNG files, smaller blurred
 * copies or decoded QR texts, and drives or queries the display through xdotool and xclip. Picture
 * links the image steps: grab_screen fills one and the others read it, relying on rgb holding
 * exactly width * height * 3 bytes. The functions share no state; those that touch the screen take
 * the display name and reach it afresh on each call. Absent windows, clipboard text or captures
 * come back as nullopt rather than as exceptions.
 */
#include "tests/windows/wine/shell_screen.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spng.h>
#include <zbar.h>

#include <memory>
#include <sstream>

#include "tests/windows/wine/wine_stage.hpp"

namespace corvane::testing::wine {

std::uint32_t Picture::pixel(int x, int y) const {
  // x and y must lie inside the picture, as nothing checks them here. With width 100, pixel(3, 2)
  // starts at byte (2 * 100 + 3) * 3 = 609. The cast comes first so that the product is computed
  // in size_t, not int.
  const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

std::optional<Picture> grab_screen(const std::string& display, int x, int y, int width,
                                   int height) {
  std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(XOpenDisplay(display.c_str()),
                                                                XCloseDisplay);
  // The size is checked before the casts to unsigned below, which would turn a negative value into
  // a huge one.
  if (!connection || width <= 0 || height <= 0) return std::nullopt;
  // The rectangle must lie within the root window: X answers one that reaches outside with a
  // BadMatch error, which Xlib's default handler ends the process on.
  XImage* image =
      XGetImage(connection.get(), DefaultRootWindow(connection.get()), x, y,
                static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  Picture picture{width, height,
                  std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      unsigned long value = XGetPixel(image, col, row);  // 24-bit TrueColor
      std::uint8_t* p = &picture.rgb[(static_cast<std::size_t>(row) * width + col) * 3];
      p[0] = static_cast<std::uint8_t>((value >> 16) & 0xff);
      p[1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
      p[2] = static_cast<std::uint8_t>(value & 0xff);
    }
  }
  // The image is client memory that closing the connection does not free.
  XDestroyImage(image);
  return picture;
}

bool save_png(const Picture& picture, const std::filesystem::path& file) {
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER),
                                                          spng_ctx_free);
  // Without this option there is no internal buffer for spng_get_png_buffer to hand over below.
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(picture.width);
  header.height = static_cast<std::uint32_t>(picture.height);
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  spng_set_ihdr(ctx.get(), &header);
  // SPNG_FMT_PNG means the pixels are already laid out as the header says, so the length must
  // match its 8-bit RGB size. Finalizing adds the end chunk that completes the PNG.
  if (spng_encode_image(ctx.get(), picture.rgb.data(), picture.rgb.size(), SPNG_FMT_PNG,
                        SPNG_ENCODE_FINALIZE) != 0) {
    return false;
  }
  std::size_t size = 0;
  int error = 0;
  // The buffer now belongs to this function, hence the free after writing.
  void* png = spng_get_png_buffer(ctx.get(), &size, &error);
  if (png == nullptr) return false;
  std::filesystem::create_directories(file.parent_path());
  std::FILE* out = std::fopen(file.c_str(), "wb");
  bool written = out != nullptr && std::fwrite(png, 1, size, out) == size;
  if (out != nullptr) std::fclose(out);
  std::free(png);
  return written;
}

Picture half_size_blurred(const Picture& picture) {
  // An odd last column or row is dropped: a width of 5 gives 2, made from columns 0 to 3.
  Picture half{picture.width / 2, picture.height / 2, {}};
  half.rgb.resize(static_cast<std::size_t>(half.width) * half.height * 3);
  auto at = [](const Picture& p, int x, int y, int c) {
    return static_cast<int>(p.rgb[(static_cast<std::size_t>(y) * p.width + x) * 3 + c]);
  };
  for (int y = 0; y < half.height; ++y)
    for (int x = 0; x < half.width; ++x)
      for (int c = 0; c < 3; ++c) {
        const int sum = at(picture, 2 * x, 2 * y, c) + at(picture, 2 * x + 1, 2 * y, c) +
                        at(picture, 2 * x, 2 * y + 1, c) + at(picture, 2 * x + 1, 2 * y + 1, c);
        half.rgb[(static_cast<std::size_t>(y) * half.width + x) * 3 + c] =
            static_cast<std::uint8_t>(sum / 4);
      }
  // Sums are read from half and written to this copy, so blurred pixels never feed their
  // neighbours. The outermost pixels lack a full neighbourhood and keep their unblurred values.
  Picture blurred = half;
  for (int y = 1; y + 1 < half.height; ++y)
    for (int x = 1; x + 1 < half.width; ++x)
      for (int c = 0; c < 3; ++c) {
        int sum = 0;
        // The centre weighs 4, its sides 2 and the corners 1, 16 in total. A lone 255 among zeros
        // becomes 1020 / 16 = 63.
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            sum += at(half, x + dx, y + dy, c) * (dx == 0 ? 2 : 1) * (dy == 0 ? 2 : 1);
        blurred.rgb[(static_cast<std::size_t>(y) * half.width + x) * 3 + c] =
            static_cast<std::uint8_t>(sum / 16);
      }
  return blurred;
}

std::vector<std::string> read_qr_codes(const Picture& picture) {
  std::vector<std::uint8_t> gray(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < gray.size(); ++i) {
    const std::uint8_t* p = &picture.rgb[i * 3];
    // The weights add up to 1000, so white stays 255; 0xe94560 gives 121114 / 1000 = 121.
    gray[i] = static_cast<std::uint8_t>((299 * p[0] + 587 * p[1] + 114 * p[2]) / 1000);
  }
  std::unique_ptr<zbar::zbar_image_scanner_t, decltype(&zbar::zbar_image_scanner_destroy)> scanner(
      zbar::zbar_image_scanner_create(), zbar::zbar_image_scanner_destroy);
  // ZBAR_NONE addresses all symbologies, so this must come before QR codes are enabled or it would
  // switch them off again.
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner.get(), zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  std::unique_ptr<zbar::zbar_image_t, decltype(&zbar::zbar_image_destroy)> image(
      zbar::zbar_image_create(), zbar::zbar_image_destroy);
  zbar::zbar_image_set_format(image.get(), zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image.get(), static_cast<unsigned>(picture.width),
                            static_cast<unsigned>(picture.height));
  // With no cleanup handler zbar leaves the pixels to gray, which is declared before image and so
  // outlives it.
  zbar::zbar_image_set_data(image.get(), gray.data(), gray.size(), nullptr);
  std::vector<std::string> found;
  // Zero means no symbol and a negative result an error; both give an empty list.
  if (zbar::zbar_scan_image(scanner.get(), image.get()) <= 0) return found;
  for (const zbar::zbar_symbol_t* symbol = zbar::zbar_image_first_symbol(image.get());
       symbol != nullptr; symbol = zbar::zbar_symbol_next(symbol)) {
    found.emplace_back(zbar::zbar_symbol_get_data(symbol),
                       zbar::zbar_symbol_get_data_length(symbol));
  }
  return found;
}

void click_at(const std::string& display, int x, int y, int button) {
  // One xdotool run does all three steps; the pause lets the window under the pointer notice the
  // move before the press. The exit status is dropped, so callers see a failed click only by its
  // missing effect.
  run_tool(CORVANE_XDOTOOL,
           {"mousemove", std::to_string(x), std::to_string(y), "sleep", "0.2", "click",
            std::to_string(button)},
           {{"DISPLAY", display}});
}

void press_keys(const std::string& display, const std::vector<std::string>& keys) {
  // The keys go out in order, 100 ms apart. Each entry is an xdotool key name or a combination
  // such as alt+F4.
  std::vector<std::string> args = {"key", "--delay", "100"};
  args.insert(args.end(), keys.begin(), keys.end());
  run_tool(CORVANE_XDOTOOL, args, {{"DISPLAY", display}});
}

std::optional<XWindow> visible_window(const std::string& display, const std::string& name) {
  // xdotool takes the name as a regular expression: the anchors rule out longer titles, and
  // special characters in it act as a pattern.
  auto [status, ids] =
      run_tool(CORVANE_XDOTOOL, {"search", "--onlyvisible", "--name", "^" + name + "$"},
               {{"DISPLAY", display}});
  if (status != 0) return std::nullopt;
  std::istringstream lines(ids);
  std::string id;
  if (!std::getline(lines, id) || id.empty()) return std::nullopt;
  auto [geometry_status, text] =
      run_tool(CORVANE_XDOTOOL, {"getwindowgeometry", "--shell", id}, {{"DISPLAY", display}});
  if (geometry_status != 0) return std::nullopt;
  XWindow window;
  std::istringstream values(text);
  std::string line;
  while (std::getline(values, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    // For "WIDTH=420" eq is 5, so parsing starts at "420". Other keys are ignored, and one that is
    // absent leaves its field at 0.
    int value = std::atoi(line.c_str() + eq + 1);
    if (key == "X") window.x = value;
    if (key == "Y") window.y = value;
    if (key == "WIDTH") window.width = value;
    if (key == "HEIGHT") window.height = value;
  }
  return window;
}

std::optional<std::string> x_clipboard(const std::string& display) {
  auto [status, text] =
      run_tool(CORVANE_XCLIP, {"-o", "-selection", "clipboard"}, {{"DISPLAY", display}});
  if (status != 0) return std::nullopt;
  return text;
}

std::filesystem::path screenshot_dir() {
  // A sibling of the stage folder; save_png creates it when the first picture is written.
  return std::filesystem::path(CORVANE_WINE_STAGE_DIR).parent_path() / "wine-shell-screenshots";
}

}  // namespace corvane::testing::wine
