#pragma once
// The marker an apply writes before its first move: enough for the next
// start to finish or undo it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::updater {

struct ApplyMarker {
  std::filesystem::path install_dir;
  std::filesystem::path staging;
  // The top-level entries moved, in the order of the moves; the
  // executable's file name comes last.
  std::vector<std::filesystem::path> items;
};

// Writes the marker atomically. Throws std::filesystem::filesystem_error.
void write_apply_marker(const std::filesystem::path& file, const ApplyMarker& marker);

// The marker in `file`; nullopt when there is none. Throws
// std::runtime_error when the file is there but unreadable or malformed.
std::optional<ApplyMarker> read_apply_marker(const std::filesystem::path& file);

}  // namespace corvane::updater
