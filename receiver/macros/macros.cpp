#include "receiver/macros/macros.hpp"

#include <algorithm>
#include <thread>

#include "receiver/input/driver_choice.hpp"
#include "receiver/log.hpp"

namespace corvane::macros {
namespace {

using Keys = std::vector<std::string>;

MacroAction tap(std::string key) { return MacroAction{"tap", std::move(key)}; }
MacroAction combo(Keys keys) { return MacroAction{"combo", std::move(keys)}; }

log::Logger logger() { return log::get("receiver.macros"); }

const Macro* find_macro(const std::string& id) {
  auto it =
      std::find_if(MACROS.begin(), MACROS.end(), [&id](const Macro& m) { return m.id == id; });
  return it == MACROS.end() ? nullptr : &*it;
}

}  // namespace

const std::vector<Macro> MACROS = {
    {"media_play_pause", {tap("playpause")}},
    {"media_next", {tap("nexttrack")}},
    {"media_prev", {tap("prevtrack")}},
    {"media_vol_up", {tap("volumeup")}},
    {"media_vol_down", {tap("volumedown")}},
    {"media_mute", {tap("volumemute")}},
    {"media_stop", {tap("stop")}},
    {"browser_back", {combo({"alt", "left"})}},
    {"browser_forward", {combo({"alt", "right"})}},
    {"browser_refresh", {tap("f5")}},
    {"browser_hard_refresh", {combo({"ctrl", "shift", "r"})}},
    {"browser_new_tab", {combo({"ctrl", "t"})}},
    {"browser_close_tab", {combo({"ctrl", "w"})}},
    {"browser_reopen_tab", {combo({"ctrl", "shift", "t"})}},
    {"browser_next_tab", {combo({"ctrl", "tab"})}},
    {"browser_prev_tab", {combo({"ctrl", "shift", "tab"})}},
    {"browser_addr_bar", {combo({"ctrl", "l"})}},
    {"browser_find", {combo({"ctrl", "f"})}},
    {"browser_zoom_in", {combo({"ctrl", "="})}},
    {"browser_zoom_out", {combo({"ctrl", "-"})}},
    {"browser_zoom_reset", {combo({"ctrl", "0"})}},
};

MacroRun::MacroRun(std::string macro_id, std::vector<MacroAction> actions,
                   std::unique_ptr<input::InputDriver> driver)
    : _id(std::move(macro_id)), _actions(std::move(actions)), _driver(std::move(driver)) {}

std::optional<std::chrono::milliseconds> MacroRun::advance() {
  _held.release();
  while (_next < _actions.size()) {
    const MacroAction& action = _actions[_next++];
    const auto* text = std::get_if<std::string>(&action.value);
    const auto* keys = std::get_if<Keys>(&action.value);
    if (action.kind == "tap" && text != nullptr) {
      _driver->key_tap(*text);
    } else if (action.kind == "combo" && keys != nullptr) {
      _held = _driver->press_key_combo(*keys);
      if (_held.hold() > std::chrono::milliseconds::zero()) return _held.hold();
      _held.release();
    } else if (action.kind == "type" && text != nullptr) {
      _driver->type_string(*text);
    } else {
      logger()->warn("Unknown macro action type: {}", log::safe(action.kind));
    }
  }
  if (!_finished) {
    _finished = true;
    logger()->debug("Executed macro: {}", log::safe(_id));
  }
  return std::nullopt;
}

std::optional<MacroRun> start_macro(const std::string& macro_id, const DriverFactory& make_driver) {
  const Macro* macro = find_macro(macro_id);
  if (macro == nullptr) {
    logger()->warn("Unknown macro: {}", log::safe(macro_id));
    return std::nullopt;
  }
  return MacroRun(macro->id, macro->actions, make_driver());
}

bool execute_macro(const std::string& macro_id, const DriverFactory& make_driver) {
  std::optional<MacroRun> run = start_macro(macro_id, make_driver);
  if (!run) return false;
  while (auto hold = run->advance()) std::this_thread::sleep_for(*hold);
  return true;
}

Json list_macros() {
  Json groups = Json::object();
  for (const Macro& macro : MACROS) {
    std::string group = macro.id.substr(0, macro.id.find('_'));
    Json& ids = groups[group];
    if (ids.is_null()) ids = Json::array();
    ids.push_back(macro.id);
  }
  return groups;
}

}  // namespace corvane::macros
