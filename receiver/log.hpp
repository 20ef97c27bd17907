#pragma once
// Named loggers. Until setup_logging() runs, every logger writes only records
// of level WARNING and above, as the bare message, to standard error. After
// set-up all of them write INFO and above in the full line format.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace corvane::log {

using Logger = std::shared_ptr<spdlog::logger>;

// Returns the logger of that name, creating it on first use.
Logger get(const std::string& name);

// Switches every logger, existing and future, to INFO and the line format
// "date time,ms  LEVEL     name  message" on standard error. Standard error
// is written by a thread of its own (see AsyncSink), so that a slow or
// unread standard error never holds up the thread that logs.
void setup_logging();

// As setup_logging(), writing to the given sink instead (tests).
void setup_logging(std::shared_ptr<spdlog::sinks::sink> sink);

// The name of the log file a windowed run keeps in its data folder.
inline constexpr const char* LOG_FILE_NAME = "corvane.log";
inline constexpr std::size_t LOG_FILE_MAX_BYTES = 1024 * 1024;
inline constexpr std::size_t LOG_FILE_BACKUPS = 2;

// A copy of the log lines in a file. When the next line would take the file
// past max_bytes it is renamed with a number ("corvane.1.log", the older
// ones moving up) and a new one is started; `backups` earlier files are kept,
// so the lines take (backups + 1) × max_bytes at most.
struct LogFile {
  std::filesystem::path path;
  std::size_t max_bytes = LOG_FILE_MAX_BYTES;
  std::size_t backups = LOG_FILE_BACKUPS;
};

// As setup_logging(), writing every line to `file` as well. A file that
// cannot be opened is reported in one WARNING line; standard error goes on.
void setup_logging(const LogFile& file);

// Waits until the lines logged so far have been written (at most
// LOG_DRAIN_TIMEOUT); returns whether they have. For the end of the process.
bool drain_logging();

// Escapes control characters (and backslashes) in a value that came from
// outside, so that it can never start a new log line or forge one.
std::string safe(std::string_view text);

}  // namespace corvane::log
