#pragma once
// Where files sent from a phone are stored: the destination folders in the
// user's home folder, the cleaning of a file name that came from outside,
// and the stored file itself, created under the first free numbered name.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/platform/new_file.hpp"

namespace corvane::uploads {

inline constexpr std::uint64_t MAX_FILE_SIZE = 104857600;  // 100 MiB
inline constexpr std::size_t READ_CHUNK_BYTES = 262144;    // 256 KiB
// Characters (not bytes) kept of a cleaned name, before any numbering.
inline constexpr std::size_t MAX_NAME_CHARS = 200;
inline constexpr std::string_view EMPTY_NAME_PREFIX = "upload";
// Put before a name that Windows would take for a device.
inline constexpr std::string_view DEVICE_NAME_PREFIX = "upload_";
inline constexpr char UNSAFE_REPLACEMENT = '_';
inline constexpr std::string_view DEFAULT_DESTINATION = "downloads";
inline constexpr std::string_view SUBFOLDER = "Corvane";

struct Destination {
  std::string id;
  std::string label;
  std::filesystem::path folder;
};

// {"id", "label", "path"}
void to_json(Json& j, const Destination& destination);

// The folder the user keeps "Downloads", "Desktop" or "Documents" in.
using FolderLookup = std::function<std::filesystem::path(std::string_view base)>;

// Downloads, Desktop and Documents where `folder_of` places them, each with
// its Corvane subfolder, in that order.
std::vector<Destination> destinations(const FolderLookup& folder_of);
// The same with the folders of those names directly under `home`.
std::vector<Destination> destinations(const std::filesystem::path& home);

// The destination whose id is exactly `id`, else the downloads one.
Destination find_destination(const FolderLookup& folder_of, std::string_view id);
Destination find_destination(const std::filesystem::path& home, std::string_view id);

// A file name from outside made safe to store: any drive or share prefix
// and folders dropped, invisible format characters that change how it
// reads (bidirectional overrides and isolates, ...) removed, unsafe
// characters replaced, "upload" put before an
// empty name or one that begins with a dot, cut to MAX_NAME_CHARS; then
// trailing dots and blanks dropped and "upload_" put before a Windows
// device name (CON, NUL, COM1, ...), so that the stored name is the same on
// every platform and never names a device.
std::string clean_filename(std::string_view name);

// "{stem} ({n}){ext}", split at the last "."; the name itself for n = 0.
std::string numbered_name(const std::string& name, std::uint64_t n);

// numbered_name(name, n) made to fit the file system's limit: the stem is
// cut first (keeping at least its first character), then the extension;
// never inside a character.
std::string fitted_name(const std::string& name, std::uint64_t n, platform::FileNameLimit limit);

// The stored file while it is written. Unless kept, it is deleted when the
// object goes, so that no partial file is ever left behind.
class UploadFile {
 public:
  // Creates `name` in `folder`, or else the first of its numbered forms
  // under which nothing exists (files and folders alike). Choosing a name
  // and creating the file are one step, so an existing file is never
  // overwritten and two uploads never get the same name. Throws
  // std::filesystem::filesystem_error.
  // Each name tried is cut to the file system's limit (fitted_name).
  static UploadFile create(const std::filesystem::path& folder, const std::string& name);

  UploadFile(UploadFile&& other) noexcept;
  UploadFile& operator=(UploadFile&&) = delete;
  ~UploadFile();

  // Throws std::filesystem::filesystem_error.
  void write(std::string_view bytes);
  // Closes the file and keeps it. Throws std::filesystem::filesystem_error.
  void keep();
  // Closes the file and deletes it.
  void discard() noexcept;

  const std::filesystem::path& path() const { return _path; }
  // The stored name: the last component of the path, as UTF-8.
  std::string name() const;

 private:
  explicit UploadFile(platform::NewFile file);

  std::filesystem::path _path;
  std::optional<platform::NewFile> _file;
  bool _settled = false;  // kept or discarded
};

}  // namespace corvane::uploads
