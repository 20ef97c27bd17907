// The "Allow clipboard" settings in settings.json: defaults, what a damaged
// file gives, and a rewrite that keeps the file's other members.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "receiver/clipboard/settings.hpp"
#include "receiver/json.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::clipboard {
namespace {

class ClipboardSettingsTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return _dir.path() / SETTINGS_FILE; }
  void write(const std::string& text) const { std::ofstream(file()) << text; }
  Json read() const {
    std::ifstream in(file());
    std::stringstream bytes;
    bytes << in.rdbuf();
    return Json::parse(bytes.str());
  }
  testing::TempDir _dir;
};

TEST_F(ClipboardSettingsTest, WhatTheFileHoldsGivesTheSwitches) {
  struct Case {
    const char* file;  // nullptr: no file
    bool phone_to_pc, pc_to_phone;
  } cases[] = {
      {nullptr, true, false},
      {R"({"clipboard": {"phone_to_pc": false, "pc_to_phone": true}})", false, true},
      {R"({"clipboard": {"pc_to_phone": true}})", true, true},
      {R"({"other": 1})", true, false},
      {"not json", true, false},
      {R"({"clipboard": {"pc_to_phone": "yes"}})", true, false},
      {R"({"clipboard": [true]})", true, false},
      {"[]", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "no file");
    std::filesystem::remove(file());
    if (c.file) write(c.file);
    Directions d = ClipboardSettings(file()).directions();
    EXPECT_EQ(d.phone_to_pc, c.phone_to_pc);
    EXPECT_EQ(d.pc_to_phone, c.pc_to_phone);
  }
}

TEST_F(ClipboardSettingsTest, ASwitchIsSavedAtOnceAndTheFilesOtherMembersStay) {
  write(R"({"theme": "dark", "clipboard": {"phone_to_pc": true, "extra": 1}, "z": [1, 2]})");
  ClipboardSettings settings(file());
  ASSERT_TRUE(settings.set_pc_to_phone(true));
  EXPECT_EQ(read(), Json::parse(R"({"theme": "dark", "clipboard": {"phone_to_pc": true,
                                  "pc_to_phone": true}, "z": [1, 2]})"));
  ASSERT_TRUE(settings.set_phone_to_pc(false));
  EXPECT_FALSE(ClipboardSettings(file()).directions().phone_to_pc);
}

TEST_F(ClipboardSettingsTest, AFolderThatCannotBeWrittenKeepsTheSwitchForThisRun) {
  ClipboardSettings settings(_dir.path() / "missing" / SETTINGS_FILE);
  EXPECT_FALSE(settings.set_pc_to_phone(true));
  EXPECT_TRUE(settings.directions().pc_to_phone);
}

}  // namespace
}  // namespace corvane::clipboard
