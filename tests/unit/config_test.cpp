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
  friend void PrintTo(const Accepted& c, std::ostream* os) { *os << testing::PrintToString(c.input); }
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
    testing::Values(Accepted{"8765", 8765, "8765"}, Accepted{" 8765 ", 8765, "8765"},
                    Accepted{"\t8765\n", 8765, "8765"}, Accepted{"+8765", 8765, "8765"},
                    Accepted{"-5", -5, "-5"}, Accepted{"8_765", 8765, "8765"},
                    Accepted{"1_2_3", 123, "123"}, Accepted{"007", 7, "7"},
                    Accepted{"-0", 0, "0"}, Accepted{"9223372036854775807", MAX, "9223372036854775807"},
                    Accepted{"9223372036854775808", MAX, "9223372036854775808"},
                    Accepted{"123456789012345678901234567890", MAX,
                             "123456789012345678901234567890"},
                    Accepted{"-123456789012345678901234567890", MIN,
                             "-123456789012345678901234567890"}));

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

// Points LOCALAPPDATA and HOME into a fresh temporary directory and puts
// both back afterwards.
class DataDir : public testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    _root = fs::temp_directory_path() / ("corvane-config-test-" + std::to_string(rd()));
    fs::create_directories(_root);
    _saved_local = save("LOCALAPPDATA");
    _saved_home = save("HOME");
    setenv("HOME", (_root / "home").c_str(), 1);
  }
  void TearDown() override {
    restore("LOCALAPPDATA", _saved_local);
    restore("HOME", _saved_home);
    std::error_code ec;
    fs::remove_all(_root, ec);
  }

  fs::path _root;

 private:
  static std::optional<std::string> save(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& v) {
    if (v) {
      setenv(name, v->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  std::optional<std::string> _saved_local;
  std::optional<std::string> _saved_home;
};

TEST_F(DataDir, LocalAppDataGivesCorvaneFolderCreatedWithParents) {
  fs::path local = _root / "a" / "b";
  setenv("LOCALAPPDATA", local.c_str(), 1);
  std::string dir = corvane::config::data_dir();
  EXPECT_EQ(fs::path(dir), local / "Corvane");
  EXPECT_TRUE(fs::is_directory(local / "Corvane"));
}

TEST_F(DataDir, EmptyOrUnsetLocalAppDataFallsBackToHome) {
  setenv("LOCALAPPDATA", "", 1);
  EXPECT_EQ(fs::path(corvane::config::data_dir()), _root / "home" / ".corvane");
  EXPECT_TRUE(fs::is_directory(_root / "home" / ".corvane"));
  unsetenv("LOCALAPPDATA");
  EXPECT_EQ(fs::path(corvane::config::data_dir()), _root / "home" / ".corvane");
}

TEST_F(DataDir, ExistingContentIsKeptAndDeletedDirectoryIsCreatedAgain) {
  setenv("LOCALAPPDATA", _root.c_str(), 1);
  fs::path dir = corvane::config::data_dir();
  std::ofstream(dir / "devices.json") << "[]";
  EXPECT_EQ(fs::path(corvane::config::data_dir()), dir);
  EXPECT_TRUE(fs::exists(dir / "devices.json"));

  fs::remove_all(dir);
  EXPECT_EQ(fs::path(corvane::config::data_dir()), dir);
  EXPECT_TRUE(fs::is_directory(dir));
}

TEST_F(DataDir, FileInTheWayThrows) {
  setenv("LOCALAPPDATA", _root.c_str(), 1);
  std::ofstream(_root / "Corvane") << "not a directory";
  EXPECT_THROW(corvane::config::data_dir(), fs::filesystem_error);

  fs::path blocked_parent = _root / "file";
  std::ofstream(blocked_parent) << "x";
  setenv("LOCALAPPDATA", (blocked_parent / "sub").c_str(), 1);
  EXPECT_THROW(corvane::config::data_dir(), fs::filesystem_error);
}

}  // namespace
