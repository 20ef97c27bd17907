#include "receiver/uploads/storage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

namespace fs = std::filesystem;
using namespace corvane;
using namespace corvane::uploads;

namespace {

class TempFolder {
 public:
  TempFolder() {
    std::random_device rd;
    _path = fs::temp_directory_path() / ("corvane-uploads-" + std::to_string(rd()));
    fs::create_directories(_path);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(_path, ec);
  }
  const fs::path& path() const { return _path; }

 private:
  fs::path _path;
};

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

struct NameCase {
  const char* test_name;
  std::string given;
  std::string stored;
};

class CleanFilename : public ::testing::TestWithParam<NameCase> {};

TEST_P(CleanFilename, GivesTheStoredName) {
  EXPECT_EQ(clean_filename(GetParam().given), GetParam().stored);
}

// "é" is two bytes in UTF-8, "😀" four.
const std::string E_ACUTE = "\xc3\xa9";
const std::string EMOJI = "\xf0\x9f\x98\x80";

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, CleanFilename,
    ::testing::Values(
        NameCase{"ParentFolders", R"(..\..\evil.txt)", "evil.txt"},
        NameCase{"DriveDesignator", "C:report.txt", "report.txt"},
        NameCase{"DriveWithPath", R"(D:\photos\cat.png)", "cat.png"},
        NameCase{"MultibyteDriveLetter", E_ACUTE + ":x.txt", "x.txt"},
        NameCase{"ForwardSlashFolders", "a/b/c.txt", "c.txt"},
        NameCase{"NetworkShare", R"(\\server\share\x.txt)", "x.txt"},
        NameCase{"NetworkShareAlone", R"(\\server\share)", "upload"},
        NameCase{"ColonElsewhere", "my:file.txt", "my_file.txt"},
        NameCase{"DotFile", ".env", "upload.env"}, NameCase{"OnlyUnsafeCharacters", "???", "___"},
        NameCase{"EveryUnsafeCharacter", "a<b>c\"d|e?f*g.txt", "a_b_c_d_e_f_g.txt"},
        NameCase{"ControlCharacters", std::string("a\x01\tb\x1f\n.txt"), "a__b__.txt"},
        NameCase{"NulCharacter", std::string("a\0b.txt", 7), "a_b.txt"},
        NameCase{"DeleteIsKept", "a\x7f.txt", "a\x7f.txt"}, NameCase{"Empty", "", "upload"},
        NameCase{"OnlyAFolder", "dir/", "upload"},
        NameCase{"LongNameCutTo200", std::string(300, 'a'), std::string(200, 'a')},
        NameCase{"CutCountsCharactersNotBytes", repeat(E_ACUTE, 300), repeat(E_ACUTE, 200)},
        NameCase{"CutNeverSplitsACharacter", "a" + repeat(EMOJI, 250), "a" + repeat(EMOJI, 199)},
        NameCase{"Utf8Kept", "r" + E_ACUTE + "sum" + E_ACUTE + ".pdf",
                 "r" + E_ACUTE + "sum" + E_ACUTE + ".pdf"},
        // Windows would store these under another name, or not at all.
        NameCase{"TrailingDotsAndBlanks", "notes.txt. . ", "notes.txt"},
        NameCase{"OnlyBlanks", "   ", "upload"}, NameCase{"OnlyDots", "...", "upload"},
        NameCase{"DeviceName", "NUL", "upload_NUL"},
        NameCase{"DeviceNameAnyCase", "con", "upload_con"},
        NameCase{"DeviceNameWithExtension", "Com1.txt", "upload_Com1.txt"},
        NameCase{"DeviceNameWithTwoExtensions", "lpt9.tar.gz", "upload_lpt9.tar.gz"},
        NameCase{"DeviceNameBeforeBlanks", "aux .log", "upload_aux .log"},
        NameCase{"DeviceNameAfterFolders", R"(x\prn)", "upload_prn"},
        // Invisible characters that make a name read as another.
        NameCase{"RightToLeftOverride", "a\u202Egnp.exe", "agnp.exe"},
        NameCase{"EveryEmbeddingAndOverride", "a\u202A\u202B\u202C\u202D\u202Eb.txt", "ab.txt"},
        NameCase{"EveryIsolate", "\u2066\u2067\u2068x\u2069.pdf", "x.pdf"},
        NameCase{"DirectionMarks", "x\u200E\u200F\u061C.txt", "x.txt"},
        NameCase{"ZeroWidthSpaceAndByteOrderMark", "\uFEFFin\u200Bvoice\u2060.pdf", "invoice.pdf"},
        NameCase{"OverrideBeforeTheDot", "\u202E.exe", "upload.exe"},
        NameCase{"JoinersOfScriptsAndEmojiStay",
                 "\u0645\u200C\u0627 \U0001F469\u200D\U0001F4BB.txt",
                 "\u0645\u200C\u0627 \U0001F469\u200D\U0001F4BB.txt"},
        NameCase{"RightToLeftTextStays", "\u05E9\u05DC\u05D5\u05DD.txt",
                 "\u05E9\u05DC\u05D5\u05DD.txt"},
        NameCase{"NotADeviceName", "console.txt", "console.txt"},
        NameCase{"NotADeviceNumber", "COM10", "COM10"}),
    [](const auto& info) { return std::string(info.param.test_name); });

TEST(Uploads, NumberedNamesSplitAtTheLastDot) {
  EXPECT_EQ(numbered_name("photo.jpg", 0), "photo.jpg");
  EXPECT_EQ(numbered_name("photo.jpg", 2), "photo (2).jpg");
  EXPECT_EQ(numbered_name("archive.tar.gz", 1), "archive.tar (1).gz");
  EXPECT_EQ(numbered_name("README", 1), "README (1)");
  EXPECT_EQ(numbered_name(std::string(200, 'a'), 12), std::string(200, 'a') + " (12)");
}

TEST(Uploads, DestinationsInOrderUnderTheHomeFolder) {
  fs::path home = "/home/someone";
  auto list = destinations(home);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(
      Json(list[0]),
      Json::parse(
          R"({"id":"downloads","label":"Downloads","path":"/home/someone/Downloads/Corvane"})"));
  EXPECT_EQ(
      Json(list[1]),
      Json::parse(R"({"id":"desktop","label":"Desktop","path":"/home/someone/Desktop/Corvane"})"));
  EXPECT_EQ(
      Json(list[2]),
      Json::parse(
          R"({"id":"documents","label":"Documents","path":"/home/someone/Documents/Corvane"})"));
  EXPECT_FALSE(fs::exists(list[0].folder));
}

TEST(Uploads, DestinationIdsMatchExactlyWithDownloadsAsFallback) {
  fs::path home = "/h";
  EXPECT_EQ(find_destination(home, "desktop").id, "desktop");
  EXPECT_EQ(find_destination(home, "documents").id, "documents");
  for (const char* other : {"Desktop", "DESKTOP", "downloads", "music", "", "desktop "}) {
    EXPECT_EQ(find_destination(home, other).id, "downloads") << other;
  }
}

TEST(Uploads, NumberingCountsFilesAndFoldersAlike) {
  TempFolder folder;
  std::ofstream(folder.path() / "photo.jpg") << "old";
  fs::create_directory(folder.path() / "photo (1).jpg");
  {
    UploadFile file = UploadFile::create(folder.path(), "photo.jpg");
    EXPECT_EQ(file.name(), "photo (2).jpg");
    file.write("new");
    file.keep();
  }
  EXPECT_EQ(read_bytes(folder.path() / "photo.jpg"), "old");
  EXPECT_EQ(read_bytes(folder.path() / "photo (2).jpg"), "new");
  EXPECT_EQ(UploadFile::create(folder.path(), "fresh.txt").name(), "fresh.txt");
}

TEST(Uploads, UploadsInTurnTakeConsecutiveNumbers) {
  TempFolder folder;
  std::vector<UploadFile> open;
  for (int i = 0; i < 3; ++i) open.push_back(UploadFile::create(folder.path(), "README"));
  EXPECT_EQ(open[0].name(), "README");
  EXPECT_EQ(open[1].name(), "README (1)");
  EXPECT_EQ(open[2].name(), "README (2)");
  for (auto& file : open) file.keep();
  EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"README", "README (1)", "README (2)"}));
}

// A link that points nowhere is not seen by a plain existence check, and
// opening it without O_EXCL would create its target: the exclusive creation
// must count it as taken and write nothing through it.
TEST(Uploads, DanglingLinkIsNeverFollowed) {
  TempFolder folder;
  fs::path target = folder.path() / "elsewhere.txt";
  fs::create_symlink(target, folder.path() / "a.txt");
  UploadFile file = UploadFile::create(folder.path(), "a.txt");
  EXPECT_EQ(file.name(), "a (1).txt");
  file.write("data");
  file.keep();
  EXPECT_FALSE(fs::exists(target));
}

TEST(Uploads, FileNotKeptIsDeleted) {
  TempFolder folder;
  {
    UploadFile file = UploadFile::create(folder.path(), "partial.bin");
    file.write(std::string(1000, 'x'));
  }
  UploadFile discarded = UploadFile::create(folder.path(), "discarded.bin");
  discarded.write("abc");
  discarded.discard();
  EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(Uploads, CreationFailureIsReported) {
  TempFolder folder;
  EXPECT_THROW(UploadFile::create(folder.path() / "missing", "a.txt"), fs::filesystem_error);
  if (::geteuid() != 0) {
    fs::permissions(folder.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(UploadFile::create(folder.path(), "a.txt"), fs::filesystem_error);
    fs::permissions(folder.path(), fs::perms::owner_all);
  }
}

}  // namespace

namespace {

using corvane::platform::FileNameLimit;
using corvane::platform::NameUnit;

std::size_t utf16_units(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

// The final name, numbering included, fits the limit in the system's unit,
// and is cut only between characters.
TEST(FittedName, FitsTheFileSystemsLimitWithItsNumber) {
  const std::string e_acute = "\xC3\xA9";        // 2 bytes, 1 UTF-16 unit
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes, 2 UTF-16 units
  struct Case {
    const char* what;
    std::string name;
    std::uint64_t n;
    NameUnit unit;
    std::string want;
  };
  const FileNameLimit bytes{NameUnit::utf8_bytes, 255};
  const std::vector<Case> cases = {
      {"short name unchanged", "photo.jpg", 3, NameUnit::utf8_bytes, "photo (3).jpg"},
      {"200 e-acute in bytes", repeat(e_acute, 200), 0, NameUnit::utf8_bytes, repeat(e_acute, 127)},
      {"with number and extension", repeat(e_acute, 200) + ".txt", 12, NameUnit::utf8_bytes,
       repeat(e_acute, 123) + " (12).txt"},
      {"200 e-acute fit in UTF-16", repeat(e_acute, 200), 1, NameUnit::utf16_units,
       repeat(e_acute, 200) + " (1)"},
      {"emoji in UTF-16", repeat(emoji, 200) + ".png", 0, NameUnit::utf16_units,
       repeat(emoji, 125) + ".png"},
      {"emoji in bytes", repeat(emoji, 200) + ".png", 7, NameUnit::utf8_bytes,
       repeat(emoji, 61) + " (7).png"},
      {"overlong extension is cut too", "a." + repeat(emoji, 100), 1, NameUnit::utf8_bytes,
       "a (1)." + repeat(emoji, 62)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FileNameLimit limit{c.unit, bytes.max};
    std::string got = fitted_name(c.name, c.n, limit);
    EXPECT_EQ(got, c.want);
    EXPECT_LE(c.unit == NameUnit::utf8_bytes ? got.size() : utf16_units(got), 255u);
  }
}

}  // namespace

namespace {

// Real files: a name that fits in characters but not in bytes is stored,
// and so are its numbered forms.
TEST(Uploads, LongMultiByteNamesAreStoredWithTheirNumbers) {
  TempFolder folder;
  std::string e_acute = "\xC3\xA9";
  std::string name = clean_filename(repeat(e_acute, 300));
  ASSERT_EQ(name, repeat(e_acute, 200));
  std::vector<std::string> stored;
  for (int i = 0; i < 3; ++i) {
    UploadFile file = UploadFile::create(folder.path(), name);
    file.keep();
    stored.push_back(file.name());
  }
  EXPECT_EQ(stored, (std::vector<std::string>{repeat(e_acute, 127), repeat(e_acute, 125) + " (1)",
                                              repeat(e_acute, 125) + " (2)"}));
}

}  // namespace
