#pragma once
// The virtual shell's journal forms of the menu and the window's view, and
// the lookup of a menu item by the texts on the way to it.
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/ui/menu_model.hpp"
#include "receiver/ui/window_view.hpp"

namespace corvane::platform {

Json menu_to_json(const ui::Menu& menu);
Json view_to_json(const ui::WindowView& view);
std::string colour_text(ui::Colour colour);  // "#rrggbb"

// The item reached by following `path` (item texts, submenus first); null
// when a step is not found.
const ui::MenuItem* find_menu_item(const ui::Menu& menu, const std::vector<std::string>& path);

}  // namespace corvane::platform
