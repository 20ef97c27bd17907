#pragma once
// The pictures tray mode draws itself: the tray icon and the pairing QR.
#include <string>

#include "receiver/ui/rgba_image.hpp"

namespace corvane::tray {

using ui::RgbaImage;

// The tray icon, size x size: a rounded card on the window's background
// with a pointer arrow, scaled from its 64-pixel design.
RgbaImage _make_tray_icon(int size = 64);

// The QR code of url + "/?code=" + code (level L, smallest version), 6
// pixels per module with a 2-module quiet zone, dark modules in the
// window's SURFACE and light ones in ACCENT, scaled to size x size with
// nearest-neighbour sampling. Throws when the text cannot be encoded.
RgbaImage _make_qr_image(const std::string& url, const std::string& code, int size = 200);

// "123456" as "123  456"; any other length unchanged.
std::string _format_code(const std::string& code);

}  // namespace corvane::tray
