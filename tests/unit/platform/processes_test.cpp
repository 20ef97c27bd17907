// The system-independent rules of starting programs, and the POSIX search
// path lookup and program start over real files.
#include "receiver/platform/processes.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/receiver_process.hpp"

namespace corvane::platform {
namespace {

namespace fs = std::filesystem;

struct QuotingCase {
  const char* label;
  std::vector<std::string> argv;
  std::string command_line;
  friend void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.label; }
};

class WindowsCommandLine : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(WindowsCommandLine, FollowsTheCRuntimeRules) {
  EXPECT_EQ(windows_command_line(GetParam().argv), GetParam().command_line);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, WindowsCommandLine,
    ::testing::Values(
        QuotingCase{"PlainProgram", {R"(C:\Windows\notepad.exe)"}, R"(C:\Windows\notepad.exe)"},
        QuotingCase{"ProgramWithSpaces",
                    {R"(C:\Program Files\App\app.exe)", "x"},
                    R"("C:\Program Files\App\app.exe" x)"},
        QuotingCase{"PlainArguments",
                    {"p.exe", "--processStart", "Discord.exe"},
                    "p.exe --processStart Discord.exe"},
        QuotingCase{"Spaces", {"p.exe", "two words"}, R"(p.exe "two words")"},
        QuotingCase{"Tab", {"p.exe", "a\tb"}, "p.exe \"a\tb\""},
        QuotingCase{"Empty", {"p.exe", "", "x"}, R"(p.exe "" x)"},
        QuotingCase{"Quotes", {"p.exe", R"(say "hi")"}, R"(p.exe "say \"hi\"")"},
        QuotingCase{"QuoteWithoutSpaces", {"p.exe", R"(a"b)"}, R"(p.exe "a\"b")"},
        QuotingCase{"BackslashesBeforeAQuote", {"p.exe", R"(a\\"b)"}, R"(p.exe "a\\\\\"b")"},
        QuotingCase{"TrailingBackslashInQuotes",
                    {"p.exe", R"(C:\dir with space\)"},
                    R"(p.exe "C:\dir with space\\")"},
        QuotingCase{"TrailingBackslashUnquoted", {"p.exe", R"(C:\plain\)"}, R"(p.exe C:\plain\)"},
        QuotingCase{"UncPath", {"p.exe", R"(\\server\share)"}, R"(p.exe \\server\share)"},
        QuotingCase{
            "ShellCharactersStayLiteral", {"p.exe", "a&b|c>d", "%PATH%"}, "p.exe a&b|c>d %PATH%"}),
    [](const ::testing::TestParamInfo<QuotingCase>& info) { return info.param.label; });

struct ExpansionCase {
  const char* label;
  std::string text;
  std::string expanded;
  friend void PrintTo(const ExpansionCase& c, std::ostream* os) { *os << c.label; }
};

class PercentReferences : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(PercentReferences, ExpandSetVariablesAndKeepTheRestAsWritten) {
  std::map<std::string, std::string> env = {
      {"LOCALAPPDATA", R"(C:\Users\Ann\AppData\Local)"}, {"A", "a"}, {"EMPTY", ""}};
  auto lookup = [&](const char* name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  EXPECT_EQ(expand_percent_references(GetParam().text, lookup), GetParam().expanded);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PercentReferences,
    ::testing::Values(ExpansionCase{"Set", R"(%LOCALAPPDATA%\Discord\Update.exe)",
                                    R"(C:\Users\Ann\AppData\Local\Discord\Update.exe)"},
                      ExpansionCase{"Unset", R"(%APPDATA%\Spotify\Spotify.exe)",
                                    R"(%APPDATA%\Spotify\Spotify.exe)"},
                      ExpansionCase{"Adjacent", "%A%%A%", "aa"},
                      ExpansionCase{"UnsetBetweenSet", "%A%%NOPE%%A%", "a%NOPE%a"},
                      ExpansionCase{"SetButEmpty", R"(%EMPTY%\x)", R"(\x)"},
                      ExpansionCase{"Unclosed", "100% %A", "100% %A"},
                      ExpansionCase{"EmptyName", "%%", "%%"},
                      ExpansionCase{"NoReference", "plain", "plain"}),
    [](const ::testing::TestParamInfo<ExpansionCase>& info) { return info.param.label; });

TEST(CommandInterpreterScripts, AreRecognisedUnderEveryNameWindowsGivesThem) {
  for (const char* path : {"run.bat", R"(C:\x\RUN.CMD)", "run.Bat.", "run.cmd  ", "/opt/x.bat",
                           "evil.bat::$DATA", "evil.bat:x", R"(C:\x\evil.exe:hidden)", "C:evil.bat",
                           "evil.bat\xC2\xA0", "evil.bat\xC2\xA0. \xC2\xA0", "evil.cmd . ."}) {
    EXPECT_TRUE(runs_through_command_interpreter(path)) << path;
  }
  for (const char* path :
       {"run.exe", "run.bat.exe", "bat", "cmd", "run.batch", "", R"(C:\x\run.exe)", "run.bat\xC2",
        "run.ba\xC2\xA0t", R"(C:\bat.d\run.exe)"}) {
    EXPECT_FALSE(runs_through_command_interpreter(path)) << path;
  }
}

class SearchPath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("PATH")) saved_ = old;
    for (const fs::path& dir : {first_, second_, here_}) fs::create_directories(dir);
  }
  void TearDown() override {
    fs::current_path(cwd_);
    if (saved_) {
      ::setenv("PATH", saved_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  static void make_file(const fs::path& path, bool executable) {
    std::ofstream(path) << "#!/bin/sh\n";
    fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read);
  }

  testing::TempDir root_;
  fs::path first_ = root_.path() / "first";
  fs::path second_ = root_.path() / "second";
  fs::path here_ = root_.path() / "here";
  fs::path cwd_ = fs::current_path();
  std::optional<std::string> saved_;
};

TEST_F(SearchPath, FindsTheFirstExecutableFileInPathOrder) {
  make_file(first_ / "plain", false);
  make_file(second_ / "plain", true);
  make_file(second_ / "tool", true);
  fs::create_directories(first_ / "tool");  // a folder is not a program
  ::setenv("PATH", (first_.string() + ":" + second_.string()).c_str(), 1);
  EXPECT_EQ(find_on_search_path("tool"), (second_ / "tool").string());
  EXPECT_EQ(find_on_search_path("plain"), (second_ / "plain").string());
  EXPECT_EQ(find_on_search_path("missing"), std::nullopt);
  EXPECT_EQ(find_on_search_path(""), std::nullopt);
}

TEST_F(SearchPath, NeverSearchesTheCurrentFolderNorANameWithAFolderPart) {
  make_file(here_ / "tool", true);
  make_file(second_ / "tool", true);
  fs::current_path(here_);
  ::setenv("PATH", ("::.:here:" + root_.path().string()).c_str(), 1);
  EXPECT_EQ(find_on_search_path("tool"), std::nullopt);
  ::setenv("PATH", root_.path().string().c_str(), 1);
  EXPECT_EQ(find_on_search_path("second/tool"), std::nullopt);
  EXPECT_EQ(find_on_search_path("./tool"), std::nullopt);
}

// The report the started program writes, once it is complete.
std::string wait_for_report(const fs::path& path) {
  std::string text;
  for (int i = 0; i < 300 && !text.ends_with("end\n"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    text = testing::read_file(path);
  }
  return text;
}

TEST(StartDetached, RunsTheProgramInASessionOfItsOwnWithNoShellAndNoneOfOurDescriptors) {
  testing::TempDir dir;
  fs::path out = dir.path() / "out";
  // A descriptor without close-on-exec, as the server's sockets are.
  int held = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(held, 3);
  // The last argument would run a command if a shell ever read it.
  StartOutcome outcome = start_detached(
      "/bin/sh",
      {"-c",
       "if [ -e /proc/$$/fd/$1 ]; then fd=held; else fd=closed; fi; "
       "sid=$(ps -o sid= -p $$); printf '%s\\n' $sid $fd \"$2\" end > \"$0\"",
       out.string(), std::to_string(held), "a; touch " + (dir.path() / "pwned").string()});
  ::close(held);
  ASSERT_EQ(outcome.status, StartStatus::started) << outcome.error;
  std::istringstream report(wait_for_report(out));
  std::string sid, fd, argument;
  std::getline(report, sid);
  std::getline(report, fd);
  std::getline(report, argument);
  EXPECT_NE(std::stoi(sid), ::getsid(0));
  EXPECT_EQ(fd, "closed");
  EXPECT_EQ(argument, "a; touch " + (dir.path() / "pwned").string());
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
}

TEST(StartDetached, ReportsAMissingProgramAsNotFound) {
  testing::TempDir dir;
  for (const fs::path& program : {dir.path() / "missing", dir.path()}) {
    StartOutcome outcome = start_detached(program.string(), {});
    EXPECT_EQ(outcome.status, StartStatus::not_found) << program;
    EXPECT_EQ(outcome.error, "No such file: " + program.string());
  }
}

}  // namespace
}  // namespace corvane::platform
