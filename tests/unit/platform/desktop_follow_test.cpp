// The helper's injection follows the input desktop: it moves before
// injecting when the input desktop changed, and tries a refused injection
// once more after moving.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "receiver/platform/input_helper.hpp"

namespace corvane::platform {
namespace {

struct Desktops final : DesktopSwitcher {
  std::string thread = "Default";
  std::optional<std::string> input = "Default";
  bool can_switch = true;
  std::vector<std::string>* events = nullptr;
  std::string thread_desktop() override { return thread; }
  std::optional<std::string> input_desktop() override { return input; }
  bool switch_to_input() override {
    events->push_back("switch");
    if (!can_switch || !input) return false;
    thread = *input;
    return true;
  }
};

// Injects only into the desktop given as the one that takes input.
struct Injector final : InputApi {
  Desktops* desktops = nullptr;
  std::string takes_input = "Default";
  std::vector<std::string>* events = nullptr;
  std::uint32_t send_input(const std::vector<InputRecord>& inputs) override {
    const bool reaches = desktops->thread == takes_input;
    events->push_back(std::string(reaches ? "sent on " : "refused on ") + desktops->thread);
    return reaches ? static_cast<std::uint32_t>(inputs.size()) : 0;
  }
  std::int16_t vk_key_scan(char16_t) override { return -1; }
  std::uint32_t vk_to_scan_code(std::uint16_t) override { return 0; }
};

struct Fixture {
  std::vector<std::string> events;
  std::shared_ptr<Desktops> desktops = std::make_shared<Desktops>();
  std::shared_ptr<Injector> injector = std::make_shared<Injector>();
  DesktopFollowingInput input{injector, desktops};
  const std::vector<InputRecord> two = std::vector<InputRecord>(2);
  Fixture() {
    desktops->events = &events;
    injector->desktops = desktops.get();
    injector->events = &events;
  }
};

TEST(DesktopFollow, StaysPutWhileTheInputDesktopIsItsOwn) {
  Fixture f;
  EXPECT_EQ(f.input.send_input(f.two), 2U);
  EXPECT_EQ(f.events, (std::vector<std::string>{"sent on Default"}));
}

TEST(DesktopFollow, MovesToTheSignInScreenBeforeInjecting) {
  Fixture f;
  f.desktops->input = "Winlogon";
  f.injector->takes_input = "Winlogon";
  EXPECT_EQ(f.input.send_input(f.two), 2U);
  EXPECT_EQ(f.events, (std::vector<std::string>{"switch", "sent on Winlogon"}));
  // And back once the user signed in.
  f.events.clear();
  f.desktops->input = "Default";
  f.injector->takes_input = "Default";
  EXPECT_EQ(f.input.send_input(f.two), 2U);
  EXPECT_EQ(f.events, (std::vector<std::string>{"switch", "sent on Default"}));
}

TEST(DesktopFollow, ARefusedInjectionIsTriedOnceMoreAfterMoving) {
  Fixture f;
  // The desktop changed between the look and the injection.
  f.injector->takes_input = "Winlogon";
  f.desktops->input = "Default";
  EXPECT_EQ(f.input.send_input(f.two), 0U);
  EXPECT_EQ(f.events,
            (std::vector<std::string>{"refused on Default", "switch", "refused on Default"}));
  f.events.clear();
  f.desktops->can_switch = false;
  f.desktops->input = "Winlogon";
  EXPECT_EQ(f.input.send_input(f.two), 0U);
  // Cannot move: one try, one look, no second injection.
  EXPECT_EQ(f.events, (std::vector<std::string>{"switch", "refused on Default", "switch"}));
}

}  // namespace
}  // namespace corvane::platform
