#pragma once
// What every fuzz target sets up once: a private temporary folder (the data
// folder and the home folder), the virtual platform and quiet logging.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::fuzz {

// Creates the process's temporary folder, points LOCALAPPDATA and HOME into
// it, selects the virtual platform and sends every log record to a sink
// that drops it. Idempotent. The folder is removed when the process exits.
const std::filesystem::path& setup_fuzz_env();

// A fresh, empty folder under the temporary one.
std::filesystem::path fresh_dir(std::string_view name);

// Writes bytes to a file, replacing it.
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// The fuzz input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Ends the run with a message when an invariant does not hold: libFuzzer
// keeps the input that did it.
[[noreturn]] void fail(const std::string& what);
#define FUZZ_CHECK(cond, what)                                              \
  do {                                                                      \
    if (!(cond)) ::corvane::fuzz::fail(std::string(what) + " (" #cond ")"); \
  } while (0)

}  // namespace corvane::fuzz
