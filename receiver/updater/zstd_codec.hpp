#pragma once
// zstd frames for packages and deltas. A package is the tar compressed on
// its own; a delta is the new version's tar compressed with the old
// version's tar as its reference ("patch-from"), so only what changed costs
// space.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane::updater {

inline constexpr int PACKAGE_LEVEL = 19;
inline constexpr int MAX_PACKAGE_LEVEL = 22;  // zstd's highest (ZSTD_maxCLevel)

class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string zstd_compress(std::string_view data, int level = PACKAGE_LEVEL);
// `data` compressed against `reference`.
std::string zstd_compress_delta(std::string_view reference, std::string_view data,
                                int level = PACKAGE_LEVEL);

// Decompresses one frame (against `reference` when it is not empty) that
// must give exactly `expected_size` bytes. Throws CodecError.
std::string zstd_decompress(std::string_view frame, std::string_view reference,
                            std::uint64_t expected_size);

}  // namespace corvane::updater
