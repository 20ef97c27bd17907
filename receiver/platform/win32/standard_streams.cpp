// A windowed program's standard streams: the handles the process was
// started with (STARTUPINFO's, as GetStdHandle gives them), else the
// parent's console or the null device, opened onto the C runtime's streams.
#include "receiver/platform/standard_streams.hpp"

#include "receiver/platform/win32/windows.hpp"

#include <io.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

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

// The console behind a C runtime stream, or null when it is not one.
HANDLE console_of(std::FILE* file, DWORD* mode) {
  const intptr_t handle = ::_get_osfhandle(::_fileno(file));
  if (handle == -1) return nullptr;
  HANDLE h = reinterpret_cast<HANDLE>(handle);
  return ::GetConsoleMode(h, mode) ? h : nullptr;
}

// The one console handler of the process (the system keeps one list per
// process); set and cleared by on_console_end.
std::mutex g_console_end_mutex;       // NOLINT
std::function<void()> g_console_end;  // NOLINT

BOOL WINAPI console_event(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;  // Ctrl+C and Ctrl+Break: SIGINT and SIGBREAK
  }
  std::function<void()> stop;
  {
    std::lock_guard lock(g_console_end_mutex);
    stop = g_console_end;
  }
  if (!stop) return FALSE;
  stop();
  return TRUE;
}

void on_console_end(std::function<void()> stop) {
  std::lock_guard lock(g_console_end_mutex);
  const bool had = static_cast<bool>(g_console_end);
  g_console_end = std::move(stop);
  if (g_console_end && !had) ::SetConsoleCtrlHandler(&console_event, TRUE);
  if (!g_console_end && had) ::SetConsoleCtrlHandler(&console_event, FALSE);
}

bool prepare_console_output() noexcept {
  constexpr DWORD VT = ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
  DWORD out_mode = 0, err_mode = 0;
  HANDLE out = console_of(stdout, &out_mode);
  HANDLE err = console_of(stderr, &err_mode);
  if (out == nullptr && err == nullptr) return true;
  // The log's lines are UTF-8 bytes; the console shows them as such.
  ::SetConsoleOutputCP(CP_UTF8);
  if (err != nullptr) ::SetConsoleMode(err, err_mode | VT);
  if (out == nullptr) return true;
  return ::SetConsoleMode(out, out_mode | VT) != 0;
}

void write_standard_output(const std::string& text) noexcept {
  std::fflush(stdout);
  DWORD mode = 0;
  if (HANDLE console = console_of(stdout, &mode)) {
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size > 0) {
      std::wstring wide(static_cast<std::size_t>(size), L'\0');
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
      DWORD written = 0;
      ::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    }
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void discard_missing_standard_streams() noexcept {
  for (const auto& stream : OUTPUT_STREAMS) {
    if (!handed_over(stream.id)) reopen(stream, "NUL");
  }
}

bool standard_error_is_terminal() noexcept {
  DWORD mode = 0;
  return ::GetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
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
