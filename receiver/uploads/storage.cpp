#include "receiver/uploads/storage.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "receiver/platform/folders.hpp"

namespace fs = std::filesystem;

namespace corvane::uploads {
namespace {

struct DestinationEntry {
  const char* id;
  const char* label;
  const char* base;  // the user's folder, by default directly under the home folder
};

constexpr std::array<DestinationEntry, 3> DESTINATIONS = {{
    {"downloads", "Downloads", "Downloads"},
    {"desktop", "Desktop", "Desktop"},
    {"documents", "Documents", "Documents"},
}};

constexpr std::array<std::string_view, 22> DEVICE_NAMES = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

Destination make_destination(const FolderLookup& folder_of, const DestinationEntry& entry) {
  fs::path base = folder_of(entry.base);
  std::error_code ec;
  fs::path absolute_base = fs::absolute(base, ec);
  if (ec) absolute_base = base;
  return Destination{entry.id, entry.label, absolute_base / platform::path_from_utf8(SUBFOLDER)};
}

FolderLookup folders_under(const fs::path& home) {
  return [home](std::string_view base) { return home / platform::path_from_utf8(base); };
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_unsafe(char c) {
  return static_cast<unsigned char>(c) < 0x20 ||
         std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos;
}

// The length in bytes of the character at `at`: a well-formed UTF-8
// sequence is one character; a byte that begins none counts alone.
std::size_t char_length(std::string_view text, std::size_t at) {
  auto byte = static_cast<unsigned char>(text[at]);
  std::size_t length = 1;
  if (byte >= 0xC2 && byte <= 0xDF) length = 2;
  if (byte >= 0xE0 && byte <= 0xEF) length = 3;
  if (byte >= 0xF0 && byte <= 0xF4) length = 4;
  if (at + length > text.size()) return 1;
  for (std::size_t i = 1; i < length; ++i) {
    if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80) return 1;
  }
  return length;
}

// Drops "C:" (any first character followed by a colon) or "\\server\share".
std::string_view drop_drive(std::string_view name) {
  if (name.empty()) return name;
  std::size_t first = char_length(name, 0);
  if (name.size() > first && name[first] == ':') return name.substr(first + 1);
  if (name.size() > 2 && is_separator(name[0]) && is_separator(name[1]) && !is_separator(name[2])) {
    std::size_t server_end = name.find_first_of("/\\", 2);
    if (server_end == std::string_view::npos || server_end + 1 >= name.size() ||
        is_separator(name[server_end + 1])) {
      return name;  // no share name: not a share prefix
    }
    std::size_t share_end = name.find_first_of("/\\", server_end + 1);
    return share_end == std::string_view::npos ? std::string_view() : name.substr(share_end);
  }
  return name;
}

// The length of `text` in the file system's unit: a character beyond the
// Basic Multilingual Plane (four UTF-8 bytes) is two UTF-16 units.
std::size_t measure(std::string_view text, platform::NameUnit unit) {
  if (unit == platform::NameUnit::utf8_bytes) return text.size();
  std::size_t units = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = char_length(text, at);
    units += length == 4 ? 2 : 1;
    at += length;
  }
  return units;
}

// The longest start of `text` of at most `max` units, whole characters only.
std::string cut_to_units(std::string_view text, std::size_t max, platform::NameUnit unit) {
  std::size_t at = 0;
  std::size_t used = 0;
  while (at < text.size()) {
    std::size_t length = char_length(text, at);
    std::size_t units = measure(text.substr(at, length), unit);
    if (used + units > max) break;
    used += units;
    at += length;
  }
  return std::string(text.substr(0, at));
}

// Windows drops trailing dots and blanks, so a cut must not end in one.
void drop_trailing_dots_and_blanks(std::string& text) {
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
}

std::string cut_to_chars(std::string text, std::size_t max_chars) {
  std::size_t at = 0;
  for (std::size_t chars = 0; at < text.size() && chars < max_chars; ++chars) {
    at += char_length(text, at);
  }
  text.resize(at);
  return text;
}

// The code point of a well-formed UTF-8 sequence of `length` bytes.
char32_t decode(std::string_view sequence) {
  auto byte = [&](std::size_t i) { return static_cast<char32_t>(sequence[i]) & 0xFF; };
  switch (sequence.size()) {
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    case 4:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
    default: return byte(0);
  }
}

// Invisible characters that change how a name reads: the bidirectional
// embeddings, overrides, isolates and marks ("a\u202Egnp.exe" shows as
// "aexe.png"), zero-width spaces and joiners of words, and the byte-order
// mark. The joiners that scripts and emoji need (U+200C, U+200D) stay.
bool is_misleading_format_char(char32_t c) {
  return c == 0x061C || c == 0x200B || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string drop_misleading_format_chars(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = char_length(text, at);
    std::string_view sequence = text.substr(at, length);
    if (length == 1 || !is_misleading_format_char(decode(sequence))) out.append(sequence);
    at += length;
  }
  return out;
}

bool is_device_name(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : DEVICE_NAMES) {
    if (stem.size() == device.size() &&
        std::equal(stem.begin(), stem.end(), device.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      return true;
    }
  }
  return false;
}

}  // namespace

void to_json(Json& j, const Destination& destination) {
  j = Json::object();
  j["id"] = destination.id;
  j["label"] = destination.label;
  j["path"] = platform::path_to_utf8(destination.folder);
}

std::vector<Destination> destinations(const FolderLookup& folder_of) {
  std::vector<Destination> out;
  out.reserve(DESTINATIONS.size());
  for (const auto& entry : DESTINATIONS) out.push_back(make_destination(folder_of, entry));
  return out;
}

std::vector<Destination> destinations(const fs::path& home) {
  return destinations(folders_under(home));
}

Destination find_destination(const FolderLookup& folder_of, std::string_view id) {
  for (const auto& entry : DESTINATIONS) {
    if (id == entry.id) return make_destination(folder_of, entry);
  }
  return make_destination(folder_of, DESTINATIONS[0]);
}

Destination find_destination(const fs::path& home, std::string_view id) {
  return find_destination(folders_under(home), id);
}

std::string clean_filename(std::string_view name) {
  // 1. No drive or share, no folders.
  std::string_view base = drop_drive(name);
  std::size_t last_separator = base.find_last_of("/\\");
  if (last_separator != std::string_view::npos) base.remove_prefix(last_separator + 1);
  // 2. Characters that make the name read as another, and unsafe ones (all
  // ASCII, so never inside a UTF-8 sequence).
  std::string cleaned = drop_misleading_format_chars(base);
  std::replace_if(cleaned.begin(), cleaned.end(), is_unsafe, UNSAFE_REPLACEMENT);
  // 3. Nothing left, or a hidden name.
  if (cleaned.empty() || cleaned.front() == '.') cleaned.insert(0, EMPTY_NAME_PREFIX);
  // 4. At most MAX_NAME_CHARS characters.
  cleaned = cut_to_chars(std::move(cleaned), MAX_NAME_CHARS);
  // Windows drops trailing dots and blanks, and opens devices by name.
  while (!cleaned.empty() && (cleaned.back() == '.' || cleaned.back() == ' ')) cleaned.pop_back();
  if (cleaned.empty()) cleaned = EMPTY_NAME_PREFIX;
  if (is_device_name(cleaned)) cleaned.insert(0, DEVICE_NAME_PREFIX);
  return cleaned;
}

std::string numbered_name(const std::string& name, std::uint64_t n) {
  if (n == 0) return name;
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  return stem + " (" + std::to_string(n) + ")" + ext;
}

std::string fitted_name(const std::string& name, std::uint64_t n, platform::FileNameLimit limit) {
  std::string whole = numbered_name(name, n);
  if (measure(whole, limit.unit) <= limit.max) return whole;
  std::size_t dot = name.rfind('.');
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string suffix = n == 0 ? std::string() : " (" + std::to_string(n) + ")";
  const std::size_t fixed = measure(suffix, limit.unit);
  const std::string first = stem.substr(0, stem.empty() ? 0 : char_length(stem, 0));
  const std::size_t first_units = measure(first, limit.unit);
  const std::size_t ext_units = measure(ext, limit.unit);
  if (fixed + ext_units + first_units <= limit.max) {
    stem = cut_to_units(stem, limit.max - fixed - ext_units, limit.unit);
    if (suffix.empty() && ext.empty()) drop_trailing_dots_and_blanks(stem);
    if (stem.empty()) stem = first;
  } else {
    stem = first;
    std::size_t room = limit.max > fixed + first_units ? limit.max - fixed - first_units : 0;
    ext = cut_to_units(ext, room, limit.unit);
    drop_trailing_dots_and_blanks(ext);
  }
  return stem + suffix + ext;
}

UploadFile::UploadFile(platform::NewFile file) : _path(file.path()), _file(std::move(file)) {}

UploadFile::UploadFile(UploadFile&& other) noexcept
    : _path(std::move(other._path)), _file(std::move(other._file)), _settled(other._settled) {
  other._file.reset();
  other._settled = true;
}

UploadFile::~UploadFile() { discard(); }

UploadFile UploadFile::create(const fs::path& folder, const std::string& name) {
  for (std::uint64_t n = 0;; ++n) {
    fs::path candidate =
        folder / platform::path_from_utf8(fitted_name(name, n, platform::file_name_limit()));
    std::error_code ec;
    if (auto file = platform::NewFile::create(candidate, ec)) return UploadFile(std::move(*file));
    if (ec != std::errc::file_exists) {
      throw fs::filesystem_error("cannot create file", candidate, ec);
    }
  }
}

void UploadFile::write(std::string_view bytes) { _file->write(bytes); }

void UploadFile::keep() {
  _file->close();
  _settled = true;
}

void UploadFile::discard() noexcept {
  if (_settled) return;
  _settled = true;
  _file.reset();  // closes
  std::error_code ignored;
  fs::remove(_path, ignored);
}

std::string UploadFile::name() const { return platform::path_to_utf8(_path.filename()); }

}  // namespace corvane::uploads
