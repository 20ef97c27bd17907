#pragma once
// The JSON type used throughout: objects keep the order in which keys are
// inserted, so replies and files come out in the documented key order.
#include <nlohmann/json.hpp>

namespace corvane {
using Json = nlohmann::ordered_json;
}
