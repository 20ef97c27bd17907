#pragma once
// Named shortcuts (media keys, browser shortcuts) that the phone triggers by
// id: a fixed table from id to the key sequence injected for it.
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "receiver/input/base.hpp"
#include "receiver/json.hpp"

namespace corvane::macros {

// One step of a macro: "tap" one key name, "combo" a list of key names
// (pressed in order, released in reverse), or "type" a text.
struct MacroAction {
  std::string kind;
  std::variant<std::string, std::vector<std::string>> value;
};

struct Macro {
  std::string id;
  std::vector<MacroAction> actions;
};

// The compiled-in table, in its documented order.
extern const std::vector<Macro> MACROS;

// Makes the driver a macro runs on.
using DriverFactory = std::function<std::unique_ptr<input::InputDriver>()>;

// Runs the actions in order on `driver`; an action of an unknown kind is
// logged and skipped.
void run_actions(input::InputDriver& driver, const std::vector<MacroAction>& actions);

// Runs the macro on a driver of its own, made by `make_driver` for this run
// alone. False when the id is not in the table. Failures of the factory or
// the driver propagate.
bool execute_macro(const std::string& macro_id, const DriverFactory& make_driver);

// The ids grouped by the text before their first underscore (the whole id
// when it has none): {"media": [...], "browser": [...]}, groups in the order
// of their first id, ids in table order.
Json list_macros();

}  // namespace corvane::macros
