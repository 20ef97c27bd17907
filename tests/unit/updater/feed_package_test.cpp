// Packages: the install folder packs to the same bytes whatever the file
// times, modes or creation order, and unpacking takes only plain files and
// folders under relative paths.
#include "receiver/updater/package_tar.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/receiver_process.hpp"

namespace corvane::updater {
namespace {

namespace fs = std::filesystem;
using corvane::testing::read_file;
using corvane::testing::TempDir;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Both orders give the same tree; only the order in which the entries reach the disk differs,
// which can change how the folder lists them.
void make_install(const fs::path& dir, bool reversed) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"corvane", "program"},
      {"controller/index.html", "<html>"},
      {"controller/icons/icon-192.png", "png"},
      {"controller/app.js", "js"},
  };
  if (reversed) std::reverse(files.begin(), files.end());
  for (const auto& [name, text] : files) write(dir / name, text);
  // No file implies this folder, so it survives packing only with an entry of its own.
  fs::create_directories(dir / "controller/empty");
}

TEST(PackageTar, PacksTheSameBytesWhateverTheFilesMetadata) {
  TempDir a, b;
  make_install(a.path(), false);
  make_install(b.path(), true);
  // From here b differs from a in a file time, a mode and two extra files at the top level.
  fs::last_write_time(b.path() / "controller/app.js",
                      fs::file_time_type::clock::now() - std::chrono::hours(50));
  // owner_all sets the execute bit on a page that stays plain in a, so equal tars mean the mode on
  // disk is not copied.
  fs::permissions(b.path() / "controller/index.html", fs::perms::owner_all);
  write(b.path() / "uninstall.exe", "not part of the package");
  write(b.path() / "corvane.old", "nor this");

  std::string tar = pack_install_folder(a.path(), "corvane");
  EXPECT_EQ(tar, pack_install_folder(b.path(), "corvane"));

  TempDir out;
  unpack_tar_safely(tar, out.path() / "staged");
  fs::path staged = out.path() / "staged";
  EXPECT_EQ(read_file(staged / "corvane"), "program");
  EXPECT_EQ(read_file(staged / "controller/icons/icon-192.png"), "png");
  EXPECT_TRUE(fs::is_directory(staged / "controller/empty"));
  EXPECT_FALSE(fs::exists(staged / "uninstall.exe"));
  // write() sets no execute bit, so the one on the program comes from packing or unpacking, which
  // grant it to the program and not to app.js.
  EXPECT_NE(fs::status(staged / "corvane").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(fs::status(staged / "controller/app.js").permissions() & fs::perms::owner_exec,
            fs::perms::none);
}

TEST(PackageTar, RefusesAnInstallWithoutTheProgramOrWithALink) {
  TempDir dir;
  make_install(dir.path(), false);
  // The folder is still free of links here, so the missing corvane.exe is what gets refused; the
  // last call names a program that exists and meets the link.
  EXPECT_THROW(pack_install_folder(dir.path(), "corvane.exe"), PackageError);
  fs::create_symlink("/etc/passwd", dir.path() / "controller/passwd");
  EXPECT_THROW(pack_install_folder(dir.path(), "corvane"), PackageError);
}

// A tar with one entry of the given kind, written without any checks.
struct Entry {
  std::string path;
  int type = AE_IFREG;
  std::string data;
  std::string link;  // symlink target or hardlink source
  // libarchive has no file type for a hard link; it is a link name set on an entry, hence a flag
  // beside type.
  bool hardlink = false;
};

std::string tar_of(const std::vector<Entry>& entries) {
  std::string out;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* user, const void* buf, size_t n) -> la_ssize_t {
        static_cast<std::string*>(user)->append(static_cast<const char*>(buf), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    // The header carries the size, so it must be set before the header is written; links, pipes
    // and devices have no data and give 0.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    if (e.hardlink) archive_entry_set_hardlink(entry, e.link.c_str());
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the padding and end blocks into out, so it has to happen before out is
  // returned.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

struct UnsafeCase {
  const char* name;
  std::vector<Entry> entries;
};

class UnsafeUnpack : public ::testing::TestWithParam<UnsafeCase> {};

TEST_P(UnsafeUnpack, RefusesAndLeavesNothingBehind) {
  TempDir dir;
  fs::path target = dir.path() / "staged";
  // A good entry comes first, so the bad one is not the first thing the unpacking meets. It also
  // gives the hard link its source and SameFileTwice its first copy.
  std::vector<Entry> entries = {{"corvane", AE_IFREG, "program"}};
  for (const auto& e : GetParam().entries) entries.push_back(e);
  EXPECT_THROW(unpack_tar_safely(tar_of(entries), target), PackageError);
  EXPECT_FALSE(fs::exists(target));
  // From staged, both ../escaped and controller/../../escaped would land here.
  EXPECT_FALSE(fs::exists(dir.path() / "escaped"));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsafeUnpack,
    ::testing::Values(UnsafeCase{"AbsolutePath", {{"/tmp/escaped", AE_IFREG, "x"}}},
                      UnsafeCase{"ParentFolder", {{"../escaped", AE_IFREG, "x"}}},
                      UnsafeCase{"ParentInside", {{"controller/../../escaped", AE_IFREG, "x"}}},
                      UnsafeCase{"DriveLetter", {{"C:escaped", AE_IFREG, "x"}}},
                      UnsafeCase{"Backslash", {{"controller\\..\\..\\escaped", AE_IFREG, "x"}}},
                      UnsafeCase{"Symlink", {{"controller", AE_IFLNK, "", ".."}}},
                      UnsafeCase{"Hardlink", {{"escaped", AE_IFREG, "", "corvane", true}}},
                      UnsafeCase{"Fifo", {{"fifo", AE_IFIFO}}},
                      UnsafeCase{"CharacterDevice", {{"dev", AE_IFCHR}}},
                      UnsafeCase{"SameFileTwice", {{"corvane", AE_IFREG, "again"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnsafeUnpack, RefusesAStagingFolderThatExists) {
  TempDir dir;
  // The folder exists already and must outlive the refusal: cleaning up may not remove what the
  // call did not create.
  EXPECT_THROW(unpack_tar_safely(tar_of({{"corvane", AE_IFREG, "p"}}), dir.path()), PackageError);
  EXPECT_TRUE(fs::is_directory(dir.path()));
}

TEST(UnsafeUnpack, RefusesWhatIsNotATar) {
  TempDir dir;
  // Four 512-byte blocks without a valid tar header.
  EXPECT_THROW(unpack_tar_safely(std::string(2048, 'x'), dir.path() / "staged"), PackageError);
  EXPECT_FALSE(fs::exists(dir.path() / "staged"));
}

}  // namespace
}  // namespace corvane::updater
