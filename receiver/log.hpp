#pragma once
// Named loggers. Until setup_logging() runs, every logger writes only records
// of level WARNING and above, as the bare message, to standard error. After
// set-up all of them write INFO and above in the full line format.
#include <memory>
#include <optional>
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

// The level every logger writes from, INFO unless set; applies to existing
// and future loggers once logging is set up.
void set_level(spdlog::level::level_enum level);

// The level a CORVANE_LOG_LEVEL value names: "debug", "info" or "warning"
// (any case, blanks around ignored); nullopt for anything else.
std::optional<spdlog::level::level_enum> parse_level(std::string_view text);

// Waits until the lines logged so far have been written (at most
// LOG_DRAIN_TIMEOUT); returns whether they have. For the end of the process.
bool drain_logging();

// Escapes control characters (and backslashes) in a value that came from
// outside, so that it can never start a new log line or forge one.
std::string safe(std::string_view text);

}  // namespace corvane::log
