#pragma once
#include <string>

namespace corvane::pairing {

// A PNG of the QR code of `data` (level L, smallest version, 8-pixel modules,
// 2-module quiet zone) as a "data:image/png;base64," URL. Throws on failure.
std::string generate_qr_data_url(const std::string& data);

}  // namespace corvane::pairing
