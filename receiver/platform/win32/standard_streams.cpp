// A windowed program's standard streams: the handles the process was
// started with (STARTUPINFO's, as GetStdHandle gives them), else the
// parent's console or the null device, opened onto the C runtime's streams.
#include "receiver/platform/standard_streams.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <io.h>

#include <algorithm>
#include <cstdio>

namespace corvane::platform {
namespace {

struct Stream {
  DWORD id;
  std::FILE* file;
};

bool handed_over(DWORD id) {
  HANDLE handle = ::GetStdHandle(id);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  ::SetLastError(NO_ERROR);
  return ::GetFileType(handle) != FILE_TYPE_UNKNOWN || ::GetLastError() == NO_ERROR;
}

// Opens `device` ("CONOUT$" or "NUL") onto the stream and makes it the
// process's standard handle too, for whatever reads that.
void reopen(const Stream& stream, const char* device) {
  if (std::freopen(device, "w", stream.file) == nullptr) return;
  if (stream.file == stderr) std::setvbuf(stderr, nullptr, _IONBF, 0);
  intptr_t handle = ::_get_osfhandle(::_fileno(stream.file));
  if (handle != -1) ::SetStdHandle(stream.id, reinterpret_cast<HANDLE>(handle));
}

const Stream OUTPUT_STREAMS[] = {{STD_OUTPUT_HANDLE, stdout}, {STD_ERROR_HANDLE, stderr}};

}  // namespace

void attach_parent_console() noexcept {
  // Decided before attaching, which may give the process standard handles.
  bool missing[2] = {!handed_over(OUTPUT_STREAMS[0].id), !handed_over(OUTPUT_STREAMS[1].id)};
  if (!missing[0] && !missing[1]) return;
  // Started from a console: write there. Its prompt does not wait for a
  // windowed program, so the lines appear below it.
  const char* device = ::AttachConsole(ATTACH_PARENT_PROCESS) ? "CONOUT$" : "NUL";
  for (int i = 0; i < 2; ++i) {
    if (missing[i]) reopen(OUTPUT_STREAMS[i], device);
  }
}

void discard_missing_standard_streams() noexcept {
  for (const auto& stream : OUTPUT_STREAMS) {
    if (!handed_over(stream.id)) reopen(stream, "NUL");
  }
}

// Through the C runtime's descriptor, which follows the stream's reopening
// and keeps its text mode (line ends as the stream wrote them).
void write_standard_error(std::string_view text) noexcept {
  const int fd = ::_fileno(stderr);
  if (fd < 0) return;
  while (!text.empty()) {
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(text.size(), 1u << 20));
    const int n = ::_write(fd, text.data(), chunk);
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace corvane::platform
