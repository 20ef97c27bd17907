#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>

#include "receiver/config.hpp"
#include "tests/support/receiver_process.hpp"

namespace fs = std::filesystem;
using corvane::config::parse_int_setting;
using corvane::config::read_settings;
using corvane::config::SettingsError;

namespace {

constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();

struct Accepted {
  std::string input;
  std::int64_t value;
  std::string text;
  friend void PrintTo(const Accepted& c, std::ostream* os) {
    *os << testing::PrintToString(c.input);
  }
};

class ParseIntAccepted : public testing::TestWithParam<Accepted> {};

TEST_P(ParseIntAccepted, GivesValueAndCanonicalText) {
  const Accepted& c = GetParam();
  auto s = parse_int_setting("CORVANE_PORT", c.input);
  EXPECT_EQ(s.value, c.value);
  EXPECT_EQ(s.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ParseIntAccepted,
    testing::Values(
        Accepted{"8765", 8765, "8765"}, Accepted{" 8765 ", 8765, "8765"},
        Accepted{"\t8765\n", 8765, "8765"}, Accepted{"+8765", 8765, "8765"},
        Accepted{"-5", -5, "-5"}, Accepted{"8_765", 8765, "8765"}, Accepted{"1_2_3", 123, "123"},
        Accepted{"007", 7, "7"}, Accepted{"-0", 0, "0"},
        Accepted{"9223372036854775807", MAX, "9223372036854775807"},
        Accepted{"9223372036854775808", MAX, "9223372036854775808"},
        Accepted{"123456789012345678901234567890", MAX, "123456789012345678901234567890"},
        Accepted{"-123456789012345678901234567890", MIN, "-123456789012345678901234567890"}));

class ParseIntRefused : public testing::TestWithParam<std::string> {};

TEST_P(ParseIntRefused, ThrowsNamingTheVariable) {
  try {
    parse_int_setting("CORVANE_DISCOVERY_PORT", GetParam());
    FAIL() << "accepted '" << GetParam() << "'";
  } catch (const SettingsError& e) {
    EXPECT_NE(std::string(e.what()).find("CORVANE_DISCOVERY_PORT"), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, ParseIntRefused,
                         testing::Values("", " ", "87.65", "0x1F", "8765abc", "_8765", "8765_",
                                         "8__765", "+", "+-1", "1 2"));

corvane::config::EnvLookup fake_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(Settings, UnsetVariablesGiveDefaults) {
  auto s = read_settings(fake_env({}));
  EXPECT_EQ(s.HOST, "0.0.0.0");
  EXPECT_EQ(s.PORT.value, 8765);
  EXPECT_EQ(s.DISCOVERY_PORT.value, 8766);
}

TEST(Settings, SetVariablesAreUsedAndEmptyHostStaysEmpty) {
  auto s = read_settings(fake_env(
      {{"CORVANE_HOST", ""}, {"CORVANE_PORT", " 9_000 "}, {"CORVANE_DISCOVERY_PORT", "+9001"}}));
  EXPECT_EQ(s.HOST, "");
  EXPECT_EQ(s.PORT.value, 9000);
  EXPECT_EQ(s.DISCOVERY_PORT.value, 9001);
}

TEST(Settings, BadPortThrowsNamingTheVariable) {
  struct Case {
    const char* variable;
    const char* other;
  };
  for (Case c : {Case{"CORVANE_PORT", "CORVANE_DISCOVERY_PORT"},
                 Case{"CORVANE_DISCOVERY_PORT", "CORVANE_PORT"}}) {
    try {
      read_settings(fake_env({{c.variable, ""}}));
      ADD_FAILURE() << "empty " << c.variable << " accepted";
    } catch (const SettingsError& e) {
      std::string what = e.what();
      EXPECT_NE(what.find(c.variable), std::string::npos) << what;
      EXPECT_EQ(what.find(c.other), std::string::npos) << what;
    }
  }
}

// A fresh temporary directory for LOCALAPPDATA and the home folder.
class DataDir : public testing::Test {
 protected:
  std::string data_dir(const std::optional<fs::path>& local) const {
    return corvane::config::data_dir_from(
        local ? std::optional<std::string>(local->string()) : std::nullopt, home_.string());
  }

  corvane::testing::TempDir temp_;
  fs::path _root = temp_.path();
  fs::path home_ = _root / "home";
};

TEST_F(DataDir, LocalAppDataGivesCorvaneFolderCreatedWithParents) {
  fs::path local = _root / "a" / "b";
  std::string dir = data_dir(local);
  EXPECT_EQ(fs::path(dir), local / "Corvane");
  EXPECT_TRUE(fs::is_directory(local / "Corvane"));
}

TEST_F(DataDir, EmptyOrUnsetLocalAppDataFallsBackToHome) {
  EXPECT_EQ(fs::path(data_dir(fs::path(""))), home_ / ".corvane");
  EXPECT_TRUE(fs::is_directory(home_ / ".corvane"));
  EXPECT_EQ(fs::path(data_dir(std::nullopt)), home_ / ".corvane");
}

TEST_F(DataDir, ExistingContentIsKeptAndDeletedDirectoryIsCreatedAgain) {
  fs::path dir = data_dir(_root);
  std::ofstream(dir / "devices.json") << "[]";
  EXPECT_EQ(fs::path(data_dir(_root)), dir);
  EXPECT_TRUE(fs::exists(dir / "devices.json"));

  fs::remove_all(dir);
  EXPECT_EQ(fs::path(data_dir(_root)), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DataDir, FileInTheWayThrows) {
  std::ofstream(_root / "Corvane") << "not a directory";
  EXPECT_THROW(data_dir(_root), fs::filesystem_error);

  fs::path blocked_parent = _root / "file";
  std::ofstream(blocked_parent) << "x";
  EXPECT_THROW(data_dir(blocked_parent / "sub"), fs::filesystem_error);
}

}  // namespace
