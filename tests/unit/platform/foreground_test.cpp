// The decision whether input reaches the program in front, over a fake of
// the raw system queries, and the virtual desktop's foreground file.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/foreground.hpp"
#include "receiver/platform/virtual/foreground.hpp"
#include "tests/support/receiver_process.hpp"

namespace corvane::platform {
namespace {

struct FakeQueries final : ForegroundQueries {
  std::optional<std::string> desktop = "Default";
  std::uint32_t pid = 4242;
  std::optional<std::uint32_t> own = INTEGRITY_MEDIUM;
  std::optional<std::uint32_t> theirs = INTEGRITY_MEDIUM;
  std::string name = "Task Manager";
  std::vector<std::string> asked;

  std::optional<std::string> input_desktop_name() override {
    asked.emplace_back("desktop");
    return desktop;
  }
  std::uint32_t foreground_process() override {
    asked.emplace_back("foreground");
    return pid;
  }
  std::optional<std::uint32_t> own_integrity() override {
    asked.emplace_back("own");
    return own;
  }
  std::optional<std::uint32_t> process_integrity(std::uint32_t p) override {
    asked.push_back("theirs " + std::to_string(p));
    return theirs;
  }
  std::string program_name(std::uint32_t p) override {
    asked.push_back("name " + std::to_string(p));
    return name;
  }
};

struct Case {
  const char* what;
  std::optional<std::string> desktop;
  std::uint32_t pid;
  std::optional<std::uint32_t> own;
  std::optional<std::uint32_t> theirs;
  std::string name;
  ForegroundAccess access;
  std::string app;
};

TEST(ForegroundDecision, Cases) {
  const std::vector<Case> cases = {
      {"same level", "Default", 7, INTEGRITY_MEDIUM, INTEGRITY_MEDIUM, "Notepad",
       ForegroundAccess::ok, ""},
      {"lower level in front", "Default", 7, INTEGRITY_MEDIUM, INTEGRITY_LOW, "Edge",
       ForegroundAccess::ok, ""},
      {"administrator program", "Default", 7, INTEGRITY_MEDIUM, INTEGRITY_HIGH, "Task Manager",
       ForegroundAccess::elevated, "Task Manager"},
      {"a SYSTEM program's window", "Default", 7, INTEGRITY_HIGH, INTEGRITY_SYSTEM, "Setup",
       ForegroundAccess::elevated, "Setup"},
      {"receiver runs as administrator", "Default", 7, INTEGRITY_HIGH, INTEGRITY_HIGH, "regedit",
       ForegroundAccess::ok, ""},
      {"nameless program", "Default", 7, INTEGRITY_MEDIUM, INTEGRITY_HIGH, "",
       ForegroundAccess::elevated, "a program"},
      {"desktop name in other case", "DEFAULT", 7, INTEGRITY_MEDIUM, INTEGRITY_MEDIUM, "",
       ForegroundAccess::ok, ""},
      {"input desktop cannot be opened", std::nullopt, 7, INTEGRITY_MEDIUM, INTEGRITY_MEDIUM, "",
       ForegroundAccess::secure_desktop, ""},
      {"input desktop is Winlogon", "Winlogon", 0, INTEGRITY_MEDIUM, INTEGRITY_MEDIUM, "",
       ForegroundAccess::secure_desktop, ""},
      {"no window in front", "Default", 0, std::nullopt, std::nullopt, "", ForegroundAccess::ok,
       ""},
      {"own level unreadable", "Default", 7, std::nullopt, INTEGRITY_MEDIUM, "",
       ForegroundAccess::unknown, ""},
      {"their level unreadable", "Default", 7, INTEGRITY_MEDIUM, std::nullopt, "",
       ForegroundAccess::unknown, ""},
  };
  for (const Case& c : cases) {
    FakeQueries q;
    q.desktop = c.desktop;
    q.pid = c.pid;
    q.own = c.own;
    q.theirs = c.theirs;
    q.name = c.name;
    ForegroundState state = decide_foreground(q);
    EXPECT_EQ(state.access, c.access) << c.what;
    EXPECT_EQ(state.app, c.app) << c.what;
    if (c.access == ForegroundAccess::unknown) EXPECT_FALSE(state.detail.empty()) << c.what;
  }
}

TEST(ForegroundDecision, AsksForTheNameOnlyOfAnElevatedProgram) {
  FakeQueries q;
  decide_foreground(q);
  EXPECT_EQ(q.asked, (std::vector<std::string>{"desktop", "foreground", "own", "theirs 4242"}));
  q.asked.clear();
  q.theirs = INTEGRITY_HIGH;
  decide_foreground(q);
  EXPECT_EQ(q.asked.back(), "name 4242");
  // A secure desktop needs no further question.
  q.asked.clear();
  q.desktop = std::nullopt;
  decide_foreground(q);
  EXPECT_EQ(q.asked, (std::vector<std::string>{"desktop"}));
}

TEST(VirtualForeground, LinesOfTheFile) {
  struct Line {
    std::string text;
    ForegroundAccess access;
    std::string app;
  };
  for (const Line& l : std::vector<Line>{
           {"", ForegroundAccess::ok, ""},
           {"ok\n", ForegroundAccess::ok, ""},
           {"elevated Task Manager", ForegroundAccess::elevated, "Task Manager"},
           {"elevated Registry Editor \r", ForegroundAccess::elevated, "Registry Editor"},
           {"elevated", ForegroundAccess::elevated, "a program"},
           {"secure_desktop", ForegroundAccess::secure_desktop, ""},
           {"unknown", ForegroundAccess::unknown, ""},
           {"sideways", ForegroundAccess::unknown, ""},
       }) {
    ForegroundState state = parse_virtual_foreground(l.text);
    EXPECT_EQ(state.access, l.access) << l.text;
    EXPECT_EQ(state.app, l.app) << l.text;
  }
}

TEST(VirtualForeground, FileIsReadAfreshAndMissingMeansOk) {
  testing::TempDir dir;
  const auto path = (dir.path() / "foreground").string();
  EXPECT_EQ(read_virtual_foreground(path).access, ForegroundAccess::ok);
  EXPECT_EQ(read_virtual_foreground("").access, ForegroundAccess::ok);
  std::ofstream(path) << "secure_desktop\nignored second line\n";
  EXPECT_EQ(read_virtual_foreground(path).access, ForegroundAccess::secure_desktop);
  std::ofstream(path) << "ok\n";
  EXPECT_EQ(read_virtual_foreground(path).access, ForegroundAccess::ok);
}

}  // namespace
}  // namespace corvane::platform
