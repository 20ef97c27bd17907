#pragma once
#include "receiver/app_context.hpp"
#include "receiver/server/http/application.hpp"

namespace corvane::server::ws {

inline constexpr const char* CONTROL_PATH = "/ws/control";

// Adds the control WebSocket route: admission by token, one controller at
// a time, and the session.
void register_control_route(http::Application& app, AppContext& context);

}  // namespace corvane::server::ws
