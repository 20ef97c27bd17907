/*
 * Turns an install folder into a tar stream with libarchive, and unpacks such a tar into a fresh
 * folder. Packing lists the wanted files as items, sorts them and writes each one's header and
 * data to a sink; the in-memory tar and the SHA-256 are two sinks over that one writer, so they
 * cannot disagree about the bytes. Unpacking checks an entry's path and type before it touches the
 * disk for that entry, and syncs the folders last.
 */
#include "receiver/updater/package_tar.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <vector>

#include "receiver/platform/folders.hpp"
#include "receiver/platform/move_path.hpp"
#include "receiver/platform/new_file.hpp"
#include "receiver/updater/digest.hpp"

namespace corvane::updater {

namespace fs = std::filesystem;

namespace {

constexpr int FOLDER_MODE = 0755;
constexpr int EXECUTABLE_MODE = 0755;
constexpr int FILE_MODE = 0644;
constexpr std::size_t MAX_ENTRIES = 100000;

using ArchivePtr = std::unique_ptr<archive, int (*)(archive*)>;
using EntryPtr = std::unique_ptr<archive_entry, void (*)(archive_entry*)>;

struct Item {
  std::string path;  // '/'-separated, UTF-8
  fs::path source;
  bool folder = false;
  int mode = FILE_MODE;
};

// Lists the program file, the controller folder and what lies below it, in the order the file
// system gives; the caller sorts. symlink_status looks at a link itself instead of its target, so
// a link is refused here rather than packed as the file it points to.
void collect(const fs::path& install_dir, const std::string& executable_name,
             std::vector<Item>& items) {
  fs::path exe = install_dir / platform::path_from_utf8(executable_name);
  std::error_code ec;
  if (fs::symlink_status(exe, ec).type() != fs::file_type::regular) {
    throw PackageError("The install folder has no program file \"" + executable_name + "\".");
  }
  items.push_back({executable_name, exe, false, EXECUTABLE_MODE});
  fs::path controller = install_dir / CONTROLLER_FOLDER;
  auto type = fs::symlink_status(controller, ec).type();
  // A missing controller folder is allowed and leaves a tar with the program alone. A status that
  // cannot be read has another type and ends in the error below.
  if (type == fs::file_type::not_found) return;
  if (type != fs::file_type::directory) {
    throw PackageError("\"controller\" in the install folder is not a folder.");
  }
  items.push_back({CONTROLLER_FOLDER, controller, true, FOLDER_MODE});
  for (auto it = fs::recursive_directory_iterator(controller); it != fs::end(it); ++it) {
    // The name is relative to install_dir and so keeps its leading folder: controller/a/b.txt,
    // with forward slashes on Windows too.
    std::u8string generic = it->path().lexically_relative(install_dir).generic_u8string();
    std::string rel(generic.begin(), generic.end());
    auto t = it->symlink_status().type();
    if (t == fs::file_type::directory) {
      items.push_back({rel, it->path(), true, FOLDER_MODE});
    } else if (t == fs::file_type::regular) {
      items.push_back({rel, it->path(), false, FILE_MODE});
    } else {
      throw PackageError("\"" + rel + "\" in the install folder is neither a file nor a folder.");
    }
    if (items.size() > MAX_ENTRIES) throw PackageError("The install folder holds too many files.");
  }
}

la_ssize_t write_to_sink(archive*, void* user, const void* buffer, size_t length) {
  (*static_cast<const std::function<void(std::string_view)>*>(user))(
      std::string_view(static_cast<const char*>(buffer), length));
  return static_cast<la_ssize_t>(length);
}

constexpr std::size_t READ_BLOCK = 1 << 16;

[[noreturn]] void archive_failed(archive* a, const std::string& what) {
  const char* msg = archive_error_string(a);
  throw PackageError(what + (msg ? std::string(": ") + msg : std::string()));
}

}  // namespace

// Unpacking joins the path to the target folder, and with std::filesystem an absolute right-hand
// side would replace the target instead of extending it. Backslash and colon are refused on every
// platform, since Windows reads them as a separator and as part of a drive such as C:.
bool is_safe_entry_path(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos) {
    return false;
  }
  // Tar folder entries commonly end in a slash, so one is dropped. A second one stays and is
  // caught: "a//" becomes "a/", whose last part is empty.
  if (path.back() == '/') path.remove_suffix(1);
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part =
        path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
      // UTF-8 names beyond ASCII would be refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

void pack_install_folder_to(const fs::path& install_dir, const std::string& executable_name,
                            const std::function<void(std::string_view)>& sink) {
  std::vector<Item> items;
  try {
    collect(install_dir, executable_name, items);
  } catch (const fs::filesystem_error& e) {
    throw PackageError(std::string("Cannot read the install folder: ") + e.what());
  }
  // Directory iteration order is unspecified, so the sort is what makes the bytes repeatable. It
  // also puts a folder ahead of its contents, as a shorter prefix sorts first.
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return a.path < b.path; });

  ArchivePtr a(archive_write_new(), archive_write_free);
  archive_write_set_format_pax_restricted(a.get());
  archive_write_add_filter_none(a.get());
  auto* user = const_cast<std::function<void(std::string_view)>*>(&sink);
  if (archive_write_open(a.get(), user, nullptr, write_to_sink, nullptr) != ARCHIVE_OK) {
    archive_failed(a.get(), "Cannot start the package");
  }
  std::vector<char> buffer(READ_BLOCK);
  for (const Item& item : items) {
    EntryPtr entry(archive_entry_new(), archive_entry_free);
    std::uint64_t size = 0;
    std::ifstream in;
    if (!item.folder) {
      std::error_code ec;
      // The size is needed before the data, because the tar header ahead of it states the length.
      // For a folder it stays 0 and the stream stays closed, so the copy loop below does not run.
      size = fs::file_size(item.source, ec);
      in.open(item.source, std::ios::binary);
      if (ec || !in) throw PackageError("Cannot read " + platform::path_to_utf8(item.source) + ".");
    }
    archive_entry_set_pathname_utf8(entry.get(), item.path.c_str());
    archive_entry_set_filetype(entry.get(), item.folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), item.mode);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), 0, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) {
      archive_failed(a.get(), "Cannot add " + item.path + " to the package");
    }
    // Exactly the announced size is copied. A file of 150000 bytes goes in reads of 65536, 65536
    // and 18928; if it shrank since file_size the short read throws, and if it grew the added
    // bytes are left out.
    std::uint64_t left = size;
    while (left > 0) {
      auto want = static_cast<std::streamsize>(std::min<std::uint64_t>(left, buffer.size()));
      in.read(buffer.data(), want);
      if (in.gcount() != want) {
        throw PackageError("Cannot read " + platform::path_to_utf8(item.source) +
                           " (it changed while it was read).");
      }
      if (archive_write_data(a.get(), buffer.data(), static_cast<std::size_t>(want)) != want) {
        archive_failed(a.get(), "Cannot add " + item.path + " to the package");
      }
      left -= static_cast<std::uint64_t>(want);
    }
  }
  // Closing writes the end-of-archive marker and what is still buffered, so the sink has the whole
  // tar only after this. It is called by hand because the unique_ptr's deleter discards the
  // result.
  if (archive_write_close(a.get()) != ARCHIVE_OK)
    archive_failed(a.get(), "Cannot finish the package");
}

std::string pack_install_folder(const fs::path& install_dir, const std::string& executable_name) {
  std::string out;
  pack_install_folder_to(install_dir, executable_name,
                         [&](std::string_view bytes) { out.append(bytes); });
  return out;
}

std::string install_folder_tar_sha256(const fs::path& install_dir,
                                      const std::string& executable_name) {
  Sha256 digest;
  pack_install_folder_to(install_dir, executable_name,
                         [&](std::string_view bytes) { digest.update(bytes); });
  return digest.hex();
}

namespace {

void unpack_into(std::string_view tar, const fs::path& target) {
  ArchivePtr a(archive_read_new(), archive_read_free);
  archive_read_support_format_tar(a.get());
  if (archive_read_open_memory(a.get(), tar.data(), tar.size()) != ARCHIVE_OK) {
    archive_failed(a.get(), "The update package cannot be read");
  }
  std::size_t count = 0;
  archive_entry* entry = nullptr;
  std::vector<char> buffer(1 << 16);
  while (true) {
    int rc = archive_read_next_header(a.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) archive_failed(a.get(), "The update package cannot be read");
    if (++count > MAX_ENTRIES) throw PackageError("The update package holds too many entries.");
    const char* name = archive_entry_pathname_utf8(entry);
    // The UTF-8 form is null when the name cannot be converted; the raw name is tried next, and
    // one still missing becomes empty, which is_safe_entry_path refuses.
    if (!name) name = archive_entry_pathname(entry);
    std::string path = name ? name : "";
    if (!is_safe_entry_path(path)) {
      throw PackageError("The update package holds an unsafe path \"" + path +
                         "\"; it was refused.");
    }
    auto type = archive_entry_filetype(entry);
    // A tar hard link can carry the type of a regular file, so the link fields are checked besides
    // the type.
    if (archive_entry_hardlink(entry) || archive_entry_symlink(entry) ||
        (type != AE_IFREG && type != AE_IFDIR)) {
      throw PackageError("The update package holds \"" + path +
                         "\", which is neither a file nor a folder; it was refused.");
    }
    fs::path dest = target / platform::path_from_utf8(path);
    if (type == AE_IFDIR) {
      fs::create_directories(dest);
      continue;
    }
    fs::create_directories(dest.parent_path());
    std::error_code ec;
    auto file = platform::NewFile::create(dest, ec);
    if (!file) {
      throw PackageError("The update package's file \"" + path + "\" cannot be written (" +
                         ec.message() + ").");
    }
    while (true) {
      la_ssize_t n = archive_read_data(a.get(), buffer.data(), buffer.size());
      if (n < 0) archive_failed(a.get(), "The update package cannot be read");
      if (n == 0) break;
      file->write(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    }
    // An apply moves these files into place: their data must be on disk
    // before the renames that publish them are.
    file->flush_to_disk();
    file->close();
    // Of the stored mode only the owner's execute bit counts: 0755 & 0100 is set and adds execute
    // for owner, group and others, while 0644 & 0100 is 0 and leaves the file as created.
    if (archive_entry_perm(entry) & 0100) {
      fs::permissions(dest, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                      fs::perm_options::add);
    }
  }
}

// The folders' entries, so that a crash after the apply's renames finds
// every file they hold. Best effort: not every system syncs a folder.
void sync_folders(const fs::path& root) {
  std::error_code ec;
  // The error_code overloads end the walk at the first failure instead of throwing, so a folder
  // that cannot be listed does not make the caller discard a complete tree.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec)) {
      try {
        platform::sync_file(it->path());
      } catch (const fs::filesystem_error&) {
      }
    }
  }
  try {
    platform::sync_file(root);
  } catch (const fs::filesystem_error&) {
  }
}

}  // namespace

void unpack_tar_safely(std::string_view tar, const fs::path& target) {
  std::error_code ec;
  // This check stays outside the try: the handlers below remove target, and a folder that was
  // there before the call must not be lost to them. symlink_status makes a dangling link count as
  // existing too.
  if (fs::exists(fs::symlink_status(target, ec))) {
    throw PackageError("The staging folder " + platform::path_to_utf8(target) + " exists already.");
  }
  try {
    fs::create_directories(target);
    unpack_into(tar, target);
    sync_folders(target);
  } catch (const fs::filesystem_error& e) {
    fs::remove_all(target, ec);
    throw PackageError(std::string("The update could not be unpacked: ") + e.what());
  } catch (...) {
    fs::remove_all(target, ec);
    throw;
  }
}

}  // namespace corvane::updater
