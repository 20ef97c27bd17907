// The app catalogue with real files in a temporary data folder.
#include "receiver/apps/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "receiver/log.hpp"
#include "receiver/platform/platform.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::apps {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

const std::string DIAMOND = "\xF0\x9F\x94\xB9";  // U+1F539, the default icon
const std::string MEMO = "\xF0\x9F\x93\x9D";     // U+1F4DD

// Sets environment variables for one test and puts the old values back
// (PATH: the catalogue finds bare program names on the process's own).
class EnvGuard {
 public:
  ~EnvGuard() {
    for (const auto& [name, value] : _saved) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!_saved.count(name)) {
      const char* old = std::getenv(name.c_str());
      _saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> _saved;
};

std::string read_bytes(const fs::path& path) { return testing::read_file(path); }

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> names(const std::vector<AppEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

// LOCALAPPDATA and APPDATA (for the candidate table) and PATH point into a
// temporary folder, so that the table's expanded paths and the search path
// reach fixture files.
// LOCALAPPDATA ends with a slash: the table's "%LOCALAPPDATA%\Discord\..."
// then names a file "\Discord\..." in that folder.
class AppCatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(local_ / "Corvane");  // the data folder
    fs::create_directories(roaming_);
    fs::create_directories(bin_);
    env_.set("PATH", bin_.string());
    log::setup_logging(std::make_shared<spdlog::sinks::ostream_sink_mt>(ignored_));
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(log_);
    sink_->set_pattern("%l|%v");
    log::get("receiver.apps")->sinks().push_back(sink_);
  }
  void TearDown() override { log::setup_logging(); }

  fs::path apps_file() const { return local_ / "Corvane" / "apps.json"; }
  fs::path set_aside_file() const { return local_ / "Corvane" / "apps.json.bad"; }

  fs::path fixture(const fs::path& dir, const std::string& name, bool executable = true) {
    fs::path path = dir / name;
    write_bytes(path, "MZ");
    if (executable) fs::permissions(path, fs::perms::owner_all);
    return path;
  }

  std::string logs() const { return log_.str(); }

  // The catalogue in the data folder, launching on the virtual desktop (or,
  // `with_desktop` false, on a platform without one).
  AppManager manager(bool with_desktop = true) {
    platform_ = platform::select_platform([with_desktop](const char* name) {
      return std::string_view(name) == "CORVANE_PLATFORM" && with_desktop
                 ? std::optional<std::string>("virtual")
                 : std::nullopt;
    });
    std::map<std::string, std::string> vars = {{"LOCALAPPDATA", local_.string() + "/"},
                                               {"APPDATA", roaming_.string() + "/"}};
    auto env = [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    return AppManager(apps_file(), candidate_table(env),
                      [platform = platform_.get()](const std::string& program,
                                                   const std::vector<std::string>& args) {
                        return platform->start_detached(program, args);
                      });
  }

  testing::TempDir root_;
  fs::path local_ = root_.path() / "local";
  fs::path roaming_ = root_.path() / "roaming";
  fs::path bin_ = root_.path() / "bin";
  EnvGuard env_;
  std::unique_ptr<platform::Platform> platform_;
  std::ostringstream ignored_;
  std::ostringstream log_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

TEST_F(AppCatalogueTest, FirstStartSeedsTheProgramsFoundInTableOrderAndWritesTheFile) {
  fixture(local_, R"(\Discord\Update.exe)");
  fixture(roaming_, R"(\Spotify\Spotify.exe)");
  fixture(bin_, "calc.exe");
  fixture(local_, R"(\Programs\Microsoft VS Code\Code.exe)");

  AppManager catalogue = manager();
  std::vector<AppEntry> apps = catalogue.apps();
  ASSERT_THAT(names(apps), ElementsAre("VS Code", "Calculator", "Spotify", "Discord"));
  EXPECT_EQ(apps[0].path, local_.string() + R"(/\Programs\Microsoft VS Code\Code.exe)");
  EXPECT_EQ(apps[0].icon, "\xF0\x9F\x92\xBB");
  EXPECT_EQ(apps[1].path, (bin_ / "calc.exe").string());
  EXPECT_EQ(apps[2].path, roaming_.string() + R"(/\Spotify\Spotify.exe)");
  EXPECT_EQ(apps[3].path, local_.string() + R"(/\Discord\Update.exe)");
  EXPECT_THAT(apps[3].args, ElementsAre("--processStart", "Discord.exe"));
  std::set<std::string> ids;
  for (const auto& app : apps) {
    EXPECT_THAT(app.id, MatchesRegex("[0-9a-f]{8}"));
    ids.insert(app.id);
  }
  EXPECT_EQ(ids.size(), apps.size());
  EXPECT_EQ(read_bytes(apps_file()), serialize_apps(apps));
  EXPECT_THAT(logs(), HasSubstr("info|Auto-discovered 4 app(s) on this system"));

  AppManager reloaded = manager();
  EXPECT_EQ(serialize_apps(reloaded.apps()), serialize_apps(apps));
  EXPECT_THAT(logs(), HasSubstr("info|Loaded 4 app(s) from config"));
}

TEST_F(AppCatalogueTest, BareNameIsTakenAsWrittenOnlyWhenItLiesInTheCurrentFolder) {
  fixture(bin_, "calc.exe");
  fs::path here = root_.path() / "cwd";
  fixture(here, "calc.exe", /*executable=*/false);
  fs::path saved = fs::current_path();
  fs::current_path(here);
  AppManager catalogue = manager();
  fs::current_path(saved);
  ASSERT_EQ(catalogue.apps().size(), 1u);
  EXPECT_EQ(catalogue.apps()[0].path, "calc.exe");
}

TEST_F(AppCatalogueTest, EmptyArrayIsAnEmptyCatalogueAndNothingIsSeeded) {
  fixture(bin_, "calc.exe");
  write_bytes(apps_file(), "[]");
  AppManager catalogue = manager();
  EXPECT_TRUE(catalogue.apps().empty());
  EXPECT_EQ(catalogue.list_public(), Json::array());
  EXPECT_EQ(read_bytes(apps_file()), "[]");
  EXPECT_THAT(logs(), HasSubstr("info|Loaded 0 app(s) from config"));
}

TEST_F(AppCatalogueTest, FileBytesAreIndentedUtf8WithCrlfAndArgsOnlyWhenPresent) {
  write_bytes(apps_file(), "[]");
  AppManager catalogue = manager();
  AppEntry notes = catalogue.add("Notes", R"(C:\Windows\notepad.exe)", MEMO);
  AppEntry discord = catalogue.add("Discord", "/opt/Update.exe", DIAMOND,
                                   {"--processStart", "Discord \"canary\""});
  std::string expected =
      "[\r\n"
      "  {\r\n"
      "    \"id\": \"" +
      notes.id +
      "\",\r\n"
      "    \"name\": \"Notes\",\r\n"
      "    \"path\": \"C:\\\\Windows\\\\notepad.exe\",\r\n"
      "    \"icon\": \"" +
      MEMO +
      "\"\r\n"
      "  },\r\n"
      "  {\r\n"
      "    \"id\": \"" +
      discord.id +
      "\",\r\n"
      "    \"name\": \"Discord\",\r\n"
      "    \"path\": \"/opt/Update.exe\",\r\n"
      "    \"icon\": \"" +
      DIAMOND +
      "\",\r\n"
      "    \"args\": [\r\n"
      "      \"--processStart\",\r\n"
      "      \"Discord \\\"canary\\\"\"\r\n"
      "    ]\r\n"
      "  }\r\n"
      "]";
  EXPECT_EQ(read_bytes(apps_file()), expected);
}

TEST_F(AppCatalogueTest, NullArgsAndMissingIconTakeTheirDefaults) {
  write_bytes(apps_file(), R"([{"id": "a1", "name": "A", "path": "/x", "args": null},
                               {"id": "b2", "name": "B", "path": "/y", "icon": null}])");
  AppManager catalogue = manager();
  ASSERT_EQ(catalogue.apps().size(), 2u);
  for (const auto& app : catalogue.apps()) {
    EXPECT_TRUE(app.args.empty());
    EXPECT_EQ(app.icon, DIAMOND);
    EXPECT_FALSE(Json(app).contains("args"));
  }
  EXPECT_EQ(catalogue.list_public()[0], (Json{{"id", "a1"}, {"name", "A"}, {"icon", DIAMOND}}));
}

TEST_F(AppCatalogueTest, RemoveTakesTheFirstEntryWithTheIdAndSaves) {
  write_bytes(apps_file(), R"([{"id": "dup", "name": "First", "path": "/a"},
                               {"id": "dup", "name": "Second", "path": "/b"}])");
  AppManager catalogue = manager();
  EXPECT_FALSE(catalogue.remove("nope"));
  EXPECT_TRUE(catalogue.remove("dup"));
  EXPECT_THAT(names(catalogue.apps()), ElementsAre("Second"));
  EXPECT_THAT(read_bytes(apps_file()), HasSubstr("Second"));
  EXPECT_THAT(read_bytes(apps_file()), Not(HasSubstr("First")));
}

TEST_F(AppCatalogueTest, FailedSaveIsLoggedAndTheChangeStaysInMemory) {
  fs::create_directories(apps_file());  // a folder where the file should be
  AppManager catalogue = manager();
  catalogue.add("Tool", "/opt/tool");
  EXPECT_THAT(names(catalogue.apps()), ElementsAre("Tool"));
  EXPECT_THAT(logs(), HasSubstr("error|Failed to save apps.json\n"));
}

struct CorruptCase {
  const char* label;
  std::string bytes;
  friend void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.label; }
};

class CorruptAppsFile : public AppCatalogueTest,
                        public ::testing::WithParamInterface<CorruptCase> {};

TEST_P(CorruptAppsFile, IsSetAsideAndTheCatalogueSeededAnew) {
  fixture(bin_, "calc.exe");
  write_bytes(set_aside_file(), "older");
  write_bytes(apps_file(), GetParam().bytes);

  AppManager catalogue = manager();
  EXPECT_THAT(names(catalogue.apps()), ElementsAre("Calculator"));
  EXPECT_EQ(read_bytes(set_aside_file()), GetParam().bytes);
  EXPECT_EQ(read_bytes(apps_file()), serialize_apps(catalogue.apps()));
  EXPECT_THAT(logs(), HasSubstr("error|Failed to load apps.json\n"));
  EXPECT_THAT(logs(), HasSubstr("info|Auto-discovered 1 app(s) on this system"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptAppsFile,
    ::testing::Values(
        CorruptCase{"NotJson", "[{\"id\": "}, CorruptCase{"EmptyFile", ""},
        CorruptCase{"TopLevelObject", "{}"}, CorruptCase{"ElementNotAnObject", "[1]"},
        CorruptCase{"MissingPath", R"([{"id": "a", "name": "n"}])"},
        CorruptCase{"IdNotAString", R"([{"id": 7, "name": "n", "path": "/p"}])"},
        CorruptCase{"ArgsNotAList", R"([{"id": "a", "name": "n", "path": "/p", "args": "-v"}])"},
        CorruptCase{"InvalidUtf8", "[{\"id\": \"a\", \"name\": \"\xFF\", \"path\": \"/p\"}]"}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return info.param.label; });

struct LaunchCase {
  const char* label;
  std::string path;  // "{bin}" stands for the search path folder
  std::string launched_id;
  bool started;
  std::string logged;
  friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.label; }
};

class AppLaunch : public AppCatalogueTest, public ::testing::WithParamInterface<LaunchCase> {
 protected:
  std::string expand(std::string text) const {
    for (std::size_t at; (at = text.find("{bin}")) != std::string::npos;) {
      text.replace(at, 5, bin_.string());
    }
    return text;
  }
};

TEST_P(AppLaunch, StartsOnlyAProgramFileOfAKnownEntry) {
  const LaunchCase& c = GetParam();
  fixture(bin_, "tool.exe");
  fixture(bin_, "run.bat");
  Json file = Json::array({Json{{"id", "e1"}, {"name", "Entry"}, {"path", expand(c.path)}}});
  write_bytes(apps_file(), file.dump());
  AppManager catalogue = manager();
  EXPECT_EQ(catalogue.launch(expand(c.launched_id)), c.started);
  EXPECT_THAT(logs(), HasSubstr(expand(c.logged)));
}

INSTANTIATE_TEST_SUITE_P(
    Entries, AppLaunch,
    ::testing::Values(LaunchCase{"AbsolutePath", "{bin}/tool.exe", "e1", true,
                                 "info|Launched app: Entry ({bin}/tool.exe)"},
                      LaunchCase{"BareNameOnTheSearchPath", "tool.exe", "e1", true,
                                 "info|Launched app: Entry (tool.exe)"},
                      LaunchCase{"RemovedFile", "{bin}/gone.exe", "e1", false,
                                 "error|App not found: {bin}/gone.exe"},
                      LaunchCase{"BareNameNotOnTheSearchPath", "gone.exe", "e1", false,
                                 "error|App not found: gone.exe"},
                      LaunchCase{"RelativePathIsNotSearched", "bin/tool.exe", "e1", false,
                                 "error|App not found: bin/tool.exe"},
                      LaunchCase{"BatchScript", "{bin}/run.bat", "e1", false,
                                 "error|Failed to launch: Entry\n"},
                      LaunchCase{"UnknownId", "{bin}/tool.exe", "e1; {bin}/tool.exe", false,
                                 "warning|Launch blocked: unknown app id e1; {bin}/tool.exe"}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.label; });

TEST_F(AppCatalogueTest, LaunchWithoutAPlatformFailsAndSaysWhy) {
  fixture(bin_, "tool.exe");
  write_bytes(
      apps_file(),
      Json::array({Json{{"id", "e1"}, {"name", "Entry"}, {"path", (bin_ / "tool.exe").string()}}})
          .dump());
  AppManager catalogue = manager(false);
  EXPECT_FALSE(catalogue.launch("e1"));
  EXPECT_THAT(logs(), HasSubstr("error|Failed to launch: Entry\nno platform is selected"));
}

}  // namespace
}  // namespace corvane::apps
