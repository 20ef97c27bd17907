// The firewall hint on the status line: shown once the wait is over with no
// phone and the rules missing, and not otherwise.
#include "receiver/tray/firewall_watch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvane::tray {
namespace {

using namespace std::chrono_literals;
using firewall::FirewallRulesState;

struct Shown {
  std::mutex mutex;
  std::vector<std::string> texts;
  void add(const std::string& text) {
    std::lock_guard lock(mutex);
    texts.push_back(text);
  }
  std::vector<std::string> get() {
    std::lock_guard lock(mutex);
    return texts;
  }
};

TEST(FirewallWatch, HintOnlyWhenNoPhoneCameAndTheRulesAreMissing) {
  struct Case {
    FirewallRulesState rules;
    bool phone;
    bool shown;
  };
  for (Case c : {Case{FirewallRulesState::missing, false, true},
                 Case{FirewallRulesState::missing, true, false},
                 Case{FirewallRulesState::present, false, false},
                 Case{FirewallRulesState::unknown, false, false}}) {
    Shown shown;
    std::atomic<int> asked{0};
    {
      FirewallWatch watch([&shown](const std::string& t) { shown.add(t); },
                          [&] {
                            ++asked;
                            return c.rules;
                          },
                          "C:\\Programs\\Corvane\\corvane.exe", 50ms);
      if (c.phone) watch.phone_connected();
      watch.start();
      std::this_thread::sleep_for(300ms);
    }
    auto texts = shown.get();
    ASSERT_EQ(texts.size(), c.shown ? 1u : 0u) << static_cast<int>(c.rules) << c.phone;
    if (c.shown) EXPECT_NE(texts[0].find("corvane.exe\" --allow-firewall"), std::string::npos);
    // A phone that got through spares the system tool.
    EXPECT_EQ(asked.load(), c.phone ? 0 : 1);
  }
}

TEST(FirewallWatch, QuittingBeforeTheWaitEndsAsksNothing) {
  std::atomic<int> asked{0};
  auto begin = std::chrono::steady_clock::now();
  {
    FirewallWatch watch([](const std::string&) {},
                        [&] {
                          ++asked;
                          return FirewallRulesState::missing;
                        },
                        "corvane.exe", 1h);
    watch.start();
  }
  EXPECT_EQ(asked.load(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
}

}  // namespace
}  // namespace corvane::tray
