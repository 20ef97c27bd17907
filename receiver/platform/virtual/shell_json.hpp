#pragma once
// The virtual shell's journal forms of the menu and the window's view, and
// the lookup of a menu item by the texts on the way to it.
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/tray/menu_model.hpp"
#include "receiver/tray/window_view.hpp"

namespace corvane::platform {

Json menu_to_json(const tray::Menu& menu);
Json view_to_json(const tray::WindowView& view);
std::string colour_text(tray::Colour colour);  // "#rrggbb"

// The item reached by following `path` (item texts, submenus first); null
// when a step is not found.
const tray::MenuItem* find_menu_item(const tray::Menu& menu, const std::vector<std::string>& path);

}  // namespace corvane::platform
