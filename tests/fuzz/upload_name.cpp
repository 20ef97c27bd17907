// Upload names: a file name from a phone, cleaned, must be safe and must be
// storable, under its own name and under its numbered forms.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "receiver/platform/folders.hpp"
#include "receiver/uploads/storage.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// Far below the 255 bytes (Linux) and 255 UTF-16 units (Windows) of a name.
constexpr std::size_t SURELY_FITS_BYTES = 120;

bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (auto& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::string_view device : {"CON", "PRN", "AUX", "NUL"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const fs::path folder = fuzz::fresh_dir("uploads");
  std::string_view name = fuzz::as_text(data, size);

  const std::string cleaned = uploads::clean_filename(name);
  FUZZ_CHECK(!cleaned.empty(), "a cleaned name is never empty");
  FUZZ_CHECK(cleaned.front() != '.', "a cleaned name is never hidden");
  FUZZ_CHECK(cleaned.back() != '.' && cleaned.back() != ' ', "no trailing dot or blank");
  for (char c : cleaned) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20, "no control character");
    FUZZ_CHECK(std::string_view("<>:\"/\\|?*").find(c) == std::string_view::npos,
               "no separator or reserved character");
  }
  FUZZ_CHECK(!is_device_name(cleaned), "never a Windows device name");

  // Stored twice: both copies must be created in the folder itself, under
  // two names. A name well within every file system's limit is kept as it
  // is, and its second copy takes the first numbered form.
  {
    auto first = uploads::UploadFile::create(folder, cleaned);
    auto second = uploads::UploadFile::create(folder, cleaned);
    FUZZ_CHECK(first.path().parent_path() == folder, "stored in the destination folder");
    FUZZ_CHECK(second.path().parent_path() == folder, "stored in the destination folder");
    FUZZ_CHECK(first.name() != second.name(), "two copies, two names");
    if (cleaned.size() <= SURELY_FITS_BYTES) {
      FUZZ_CHECK(first.name() == cleaned, "the first copy keeps the cleaned name");
      FUZZ_CHECK(second.name() == uploads::numbered_name(cleaned, 1),
                 "the second copy is numbered");
    }
  }
  FUZZ_CHECK(fs::is_empty(folder), "files not kept are removed");
  return 0;
}
