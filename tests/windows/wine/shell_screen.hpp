#pragma once
// The X screen of the Wine stage as the tray shell's checks see it: parts
// of it grabbed as pictures and saved as PNG, QR codes read from them, the
// pointer and keys driven with xdotool, and the clipboard read with xclip.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::testing::wine {

struct Picture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;            // row by row from the top left
  std::uint32_t pixel(int x, int y) const;  // 0xRRGGBB
};

// The screen's rectangle at x, y (what is shown there, from the root window).
std::optional<Picture> grab_screen(const std::string& display, int x, int y, int width, int height);
bool save_png(const Picture& picture, const std::filesystem::path& file);
// Half the width and height (each pixel the mean of four), then a slight
// blur (3 x 3, weights 1-2-1): a capture as a phone's camera sees it from further away.
Picture half_size_blurred(const Picture& picture);
// Every QR code zbar finds, without trying inverted codes.
std::vector<std::string> read_qr_codes(const Picture& picture);

// xdotool: moves the pointer there and clicks (no --sync: it waits for a
// move that never comes when the pointer is there already) `button` (1 left, 3 right).
void click_at(const std::string& display, int x, int y, int button);
void press_keys(const std::string& display, const std::vector<std::string>& keys);
// The first visible X window whose name is exactly `name`: its position and
// size on the screen.
struct XWindow {
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<XWindow> visible_window(const std::string& display, const std::string& name);

// The text of the X clipboard (CLIPBOARD selection), or nullopt when xclip
// finds none.
std::optional<std::string> x_clipboard(const std::string& display);

// Where the checks keep their screenshots: wine-shell-screenshots/ in the
// build folder.
std::filesystem::path screenshot_dir();

}  // namespace corvane::testing::wine
