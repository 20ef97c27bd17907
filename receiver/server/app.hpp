#pragma once
// Builds the receiver's HTTP application from the process-wide instances.
#include <chrono>
#include <memory>

#include "receiver/server/http/application.hpp"

namespace corvane {

namespace pairing {
class PairingManager;
}

// The process-wide instances the application's routes call. Later features
// (monitors, input driver, streamer, app catalogue) join here.
struct AppContext {
  pairing::PairingManager& pairing_manager;
  // From here /api/status counts its uptime.
  std::chrono::steady_clock::time_point api_start_time = std::chrono::steady_clock::now();
};

std::unique_ptr<http::Application> create_app(AppContext& context);

}  // namespace corvane
