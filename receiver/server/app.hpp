#pragma once
// Builds the receiver's HTTP application from the process-wide instances.
#include <memory>

#include "receiver/app_context.hpp"
#include "receiver/server/http/application.hpp"

namespace corvane {

std::unique_ptr<http::Application> create_app(AppContext& context);

}  // namespace corvane
