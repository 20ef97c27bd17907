// Folders, the executable's path and file replacement through the wide
// calls, with folder names outside any ANSI code page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "receiver/config.hpp"
#include "receiver/platform/environment.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/uploads/storage.hpp"
#include "tests/windows/platform/wide.hpp"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using platform::path_from_utf8;
using platform::path_to_utf8;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // Greek, the euro sign and an emoji: no single ANSI code page has them all.
    dir_ = fs::temp_directory_path() / path_from_utf8("corvane Ζωή €😀 " + std::to_string(rd()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  fs::path dir_;
};

TEST_F(FoldersTest, HomeDirIsTheUserProfile) {
  auto profile = platform::environment_variable("USERPROFILE");
  ASSERT_TRUE(profile);
  EXPECT_EQ(platform::home_dir(), *profile);
  ScopedEnv env(L"USERPROFILE", widen(path_to_utf8(dir_)));
  EXPECT_EQ(platform::home_dir(), path_to_utf8(dir_));
}

TEST_F(FoldersTest, ExecutablePathNamesThisProgram) {
  fs::path exe = path_from_utf8(platform::executable_path());
  EXPECT_EQ(exe.filename(), "platform_tests.exe");
  EXPECT_TRUE(fs::is_regular_file(exe));
}

TEST_F(FoldersTest, WriteFileAtomicallyReplacesTheFileAndLeavesNothingElse) {
  fs::path target = dir_ / path_from_utf8("devices ü.json");
  platform::write_file_atomically(target, "first");
  EXPECT_EQ(slurp(target), "first");
  std::string big(3 * 1024 * 1024, 'x');
  platform::write_file_atomically(target, big);
  EXPECT_EQ(slurp(target), big);
  platform::write_file_atomically(target, "");
  EXPECT_EQ(slurp(target), "");
  int entries = 0;
  for (const auto& entry : fs::directory_iterator(dir_)) {
    EXPECT_EQ(entry.path().filename(), target.filename());
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(FoldersTest, WriteFileAtomicallyReportsAMissingFolder) {
  fs::path target = dir_ / "missing" / "devices.json";
  EXPECT_THROW(platform::write_file_atomically(target, "x"), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(FoldersTest, DataDirFollowsLocalAppDataWithAnyCharacters) {
  ScopedEnv env(L"LOCALAPPDATA", widen(path_to_utf8(dir_)));
  std::string data = config::data_dir();
  EXPECT_EQ(path_from_utf8(data), dir_ / "Corvane");
  EXPECT_TRUE(fs::is_directory(dir_ / "Corvane"));
}

// Windows measures a name in UTF-16 units (255 at most): 200 emoji are 400
// units, and an upload's names, numbered ones included, are cut to fit.
// (Files are not created here: Wine keeps names in its host's file system,
// where the limit is 255 bytes, as the Linux tests check.)
TEST_F(FoldersTest, UploadNamesAreMeasuredInUtf16Units) {
  platform::FileNameLimit limit = platform::file_name_limit();
  EXPECT_EQ(limit.unit, platform::NameUnit::utf16_units);
  EXPECT_EQ(limit.max, 255u);
  std::string emoji = "\xF0\x9F\x98\x80";
  std::string name;
  for (int i = 0; i < 200; ++i) name += emoji;
  name = uploads::clean_filename(name);
  for (std::uint64_t n : {0u, 1u, 12u}) {
    std::wstring wide = path_from_utf8(uploads::fitted_name(name, n, limit)).wstring();
    EXPECT_LE(wide.size(), 255u) << n;
    EXPECT_GE(wide.size(), 250u) << n;
  }
}

}  // namespace
}  // namespace corvane::testing
