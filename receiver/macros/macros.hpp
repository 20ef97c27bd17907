#pragma once
// Named shortcuts (media keys, browser shortcuts) that the phone triggers by
// id: a fixed table from id to the key sequence injected for it.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "receiver/input/input_driver.hpp"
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

// One run of a macro on a driver of its own, advanced by its caller so that
// a key combination's hold need not block: the caller waits out each hold
// that advance() returns and then calls it again. Destroying a run in the
// middle of a hold releases the held keys.
class MacroRun {
 public:
  MacroRun(std::string macro_id, std::vector<MacroAction> actions,
           std::unique_ptr<input::InputDriver> driver);

  // Releases the keys of the hold before (if any), then runs the next
  // actions up to the press half of a combination that holds its keys, and
  // returns how long they are to stay down. nullopt once every action has
  // run; an action of an unknown kind is logged and skipped. Failures of the
  // driver propagate.
  std::optional<std::chrono::milliseconds> advance();

 private:
  std::string _id;
  std::vector<MacroAction> _actions;
  std::size_t _next = 0;
  bool _finished = false;
  std::unique_ptr<input::InputDriver> _driver;
  input::HeldKeys _held;  // after the driver: released before it goes
};

// The macro's run on a driver made by `make_driver` for this run alone;
// nullopt, logged, when the id is not in the table. Failures of the factory
// propagate.
std::optional<MacroRun> start_macro(const std::string& macro_id, const DriverFactory& make_driver);

// Runs the macro to its end, sleeping through its holds: for callers off the
// event loop. False when the id is not in the table.
bool execute_macro(const std::string& macro_id, const DriverFactory& make_driver);

// The ids grouped by the text before their first underscore (the whole id
// when it has none): {"media": [...], "browser": [...]}, groups in the order
// of their first id, ids in table order.
Json list_macros();

}  // namespace corvane::macros
