#pragma once
// Tray mode's copy of its log in the data folder, for a user without a
// console: the same lines as standard error, in "corvane.log", which is
// moved to "corvane.log.1" (replacing the one before) once it would pass
// LOG_FILE_MAX_BYTES, so the two never hold more than twice that.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>

#include "receiver/log_sink.hpp"

namespace corvane::tray {

inline constexpr const char* LOG_FILE = "corvane.log";
inline constexpr std::uintmax_t LOG_FILE_MAX_BYTES = 2 * 1024 * 1024;

class RotatingLogFile {
 public:
  explicit RotatingLogFile(std::filesystem::path path,
                           std::uintmax_t max_bytes = LOG_FILE_MAX_BYTES);
  // Appends whole lines. A file that cannot be written is left alone: the
  // lines still reach standard error.
  void write(std::string_view lines);

 private:
  void _open();

  std::filesystem::path _path;
  std::uintmax_t _max_bytes;
  std::ofstream _out;
  std::uintmax_t _size = 0;
};

// Standard error and the log file in `data_dir`, written by one AsyncSink.
std::shared_ptr<log::AsyncSink> make_tray_log_sink(const std::filesystem::path& data_dir);

}  // namespace corvane::tray
