// Coalescer flushes on the virtual desktop (two monitors) with the monitor
// constraints off, with the lock on and with edge resistance on: flushes per
// second and heap allocations per flush. The constraint stage must add no
// allocation to a flush.
//
//   monitor_constraint_bench [flushes=200000]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "receiver/input/monitors.hpp"
#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/routes/ws/monitor_constraint.hpp"
#include "receiver/server/routes/ws/movement_coalescer.hpp"
#include "tests/support/null_driver.hpp"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using corvane::input::InputDriver;
using corvane::input::MonitorManager;

// Takes the moves and injects nothing, so that only the pipeline is measured.
class CountingDriver final : public corvane::testing::NullDriver {
 public:
  void move(double, double) override { ++moves; }
  long moves = 0;
};

void run(const char* label, InputDriver& driver, MonitorManager& monitors, long flushes) {
  boost::asio::io_context loop;
  corvane::server::ws::MovementCoalescer coalescer(loop, driver);
  coalescer.set_constraint(corvane::server::ws::monitor_constraint(monitors, driver));
  // Back and forth around the centre of the first monitor, so that every
  // flush has a move to make.
  monitors.warp_to_monitor(0);
  for (int i = 0; i < 100; ++i) {
    coalescer.add(i % 2 ? 10.0 : -10.0, 0.0);
    coalescer.flush();
  }
  long before = g_allocations.load();
  auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < flushes; ++i) {
    coalescer.add(i % 2 ? 10.0 : -10.0, i % 3 ? 4.0 : -8.0);
    coalescer.flush();
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  long allocations = g_allocations.load() - before;
  std::printf("%-40s %10.0f flushes/s  %6.2f allocations/flush\n", label, flushes / seconds,
              static_cast<double>(allocations) / static_cast<double>(flushes));
}

void run_modes(const char* driver_name, InputDriver& driver, MonitorManager& monitors,
               long flushes) {
  std::string prefix = std::string(driver_name) + ", ";
  monitors.set_lock_to_monitor(false);
  monitors.set_edge_resistance(0);
  run((prefix + "constraints off").c_str(), driver, monitors, flushes);
  monitors.set_active_index(0);
  monitors.set_lock_to_monitor(true);
  run((prefix + "lock on").c_str(), driver, monitors, flushes);
  monitors.set_lock_to_monitor(false);
  monitors.set_edge_resistance(40);
  run((prefix + "edge resistance 40").c_str(), driver, monitors, flushes);
}

}  // namespace

int main(int argc, char** argv) {
  long flushes = argc > 1 ? std::atol(argv[1]) : 200000;
  auto platform =
      corvane::platform::select_platform([](const char* name) -> std::optional<std::string> {
        std::string_view n = name;
        if (n == "CORVANE_PLATFORM") return "virtual";
        if (n == "CORVANE_VIRTUAL_MONITORS") return "1920x1080+0+0,1280x1024+1920+0";
        return std::nullopt;
      });

  MonitorManager monitors(corvane::input::monitor_platform(*platform));
  CountingDriver null_driver;
  run_modes("no injection", null_driver, monitors, flushes);
  corvane::input::SendInputDriver send_input(platform->bind_input_api());
  run_modes("SendInput (virtual)", send_input, monitors, flushes);
  return 0;
}
