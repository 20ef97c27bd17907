/*
 * Writes each batch of log text to standard error and then to a size-limited file. The tracked
 * _size decides when to rotate; rotating closes, renames and reopens through _open(), which reads
 * the size afresh.
 */
#include "receiver/tray/log_file.hpp"

#include <cstdio>
#include <system_error>

namespace corvane::tray {

RotatingLogFile::RotatingLogFile(std::filesystem::path path, std::uintmax_t max_bytes)
    : _path(std::move(path)), _max_bytes(max_bytes) {
  _open();
}

void RotatingLogFile::_open() {
  std::error_code ec;
  // An existing file is appended to, so its size counts toward the limit from the start.
  _size = std::filesystem::exists(_path, ec) ? std::filesystem::file_size(_path, ec) : 0;
  if (ec) _size = 0;
  _out.open(_path, std::ios::out | std::ios::app | std::ios::binary);
}

void RotatingLogFile::write(std::string_view lines) {
  // A batch larger than the limit goes whole into an empty file, since rotating could not make it
  // fit.
  if (_size > 0 && _size + lines.size() > _max_bytes) {
    _out.close();
    std::filesystem::path older = _path;
    older += ".1";
    std::error_code ec;
    std::filesystem::rename(_path, older, ec);
    // If the rename fails, the old text is deleted so that the file does not keep growing.
    if (ec) std::filesystem::remove(_path, ec);
    _open();
  }
  if (!_out.is_open()) return;
  _out.write(lines.data(), static_cast<std::streamsize>(lines.size()));
  _out.flush();
  if (!_out) {
    _out.close();  // a full disk: stop here rather than fail on every line
    return;
  }
  _size += lines.size();
}

std::shared_ptr<log::AsyncSink> make_tray_log_sink(const std::filesystem::path& data_dir) {
  auto file = std::make_shared<RotatingLogFile>(data_dir / LOG_FILE);
  return std::make_shared<log::AsyncSink>([file](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    file->write(text);
  });
}

}  // namespace corvane::tray
