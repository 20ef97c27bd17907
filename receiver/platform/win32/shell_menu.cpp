/*
 * Turns the menu model into a native popup menu and back into JSON, and finds the model's default
 * action. Building numbers each command by its place in a list of actions, so the number the
 * system returns for a choice leads straight to the function to run. Ampersands are doubled on the
 * way in and undone on the way out, so the JSON has the text the user sees.
 */
#include "receiver/platform/win32/shell_menu.hpp"

#include <iterator>
#include <string>

namespace corvane::platform::win32 {
namespace {

// "&" marks an accelerator in a menu text; "&&" shows one "&".
std::wstring menu_text(const std::string& text) {
  std::wstring wide = to_wide(text), out;
  for (wchar_t c : wide) {
    out += c;
    if (c == L'&') out += L'&';
  }
  return out;
}

// The reverse of menu_text: "a&&b" becomes "a&b". A lone "&" at the very end is kept.
std::string shown_text(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return to_utf8(out);
}

}  // namespace

NativeMenu::NativeMenu(const ui::Menu& model) : _menu(::CreatePopupMenu()) {
  if (_menu != nullptr) append(_menu, model);
}

NativeMenu::~NativeMenu() {
  if (_menu != nullptr) ::DestroyMenu(_menu);  // and its submenus
}

void NativeMenu::append(HMENU menu, const ui::Menu& items) {
  for (const ui::MenuItem& item : items) {
    if (item.kind == ui::MenuItemKind::separator) {
      ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      continue;
    }
    UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED) |
                 (item.ticked ? MF_CHECKED : MF_UNCHECKED);
    std::wstring text = menu_text(item.text);
    if (item.kind == ui::MenuItemKind::submenu) {
      HMENU submenu = ::CreatePopupMenu();
      if (submenu == nullptr) continue;
      // The submenu is filled before it is attached, and its commands take their numbers from the
      // same _actions list, so numbers stay unique across the whole tree.
      append(submenu, item.children);
      ::AppendMenuW(menu, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
      continue;
    }
    _actions.push_back(item.action);
    // Taken after the push, so the first command is 1; 0 stays free for "nothing chosen". Greyed
    // items and items without an action use up a number too.
    const UINT id = static_cast<UINT>(_actions.size());
    ::AppendMenuW(menu, flags, id, text.c_str());
    if (item.is_default) ::SetMenuDefaultItem(menu, id, FALSE);
  }
}

std::function<void()> NativeMenu::action(UINT id) const {
  if (id == 0 || id > _actions.size()) return {};
  return _actions[id - 1];
}

Json read_back_menu(HMENU menu) {
  Json items = Json::array();
  // A null menu gives -1, so the loop does not run and the result is an empty array.
  const int count = ::GetMenuItemCount(menu);
  for (int i = 0; i < count; ++i) {
    wchar_t text[256] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_SUBMENU | MIIM_STRING | MIIM_ID;
    info.dwTypeData = text;
    // Room for 255 characters and the terminator; longer texts are cut in the result.
    info.cch = static_cast<UINT>(std::size(text) - 1);
    if (!::GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info)) continue;
    Json item = Json::object();
    if (info.fType & MFT_SEPARATOR) {
      item["kind"] = "separator";
      items.push_back(std::move(item));
      continue;
    }
    item["text"] = shown_text(text);
    item["kind"] = info.hSubMenu != nullptr ? "submenu" : "item";
    item["enabled"] = (info.fState & MFS_DISABLED) == 0;
    item["ticked"] = (info.fState & MFS_CHECKED) != 0;
    item["default"] = (info.fState & MFS_DEFAULT) != 0;
    if (info.hSubMenu != nullptr) item["children"] = read_back_menu(info.hSubMenu);
    items.push_back(std::move(item));
  }
  return items;
}

std::function<void()> default_action(const ui::Menu& model) {
  for (const ui::MenuItem& item : model) {
    // An enabled default without an action ends the search at its own level, whereas a submenu
    // that yields nothing lets the search go on with the next item.
    if (item.kind == ui::MenuItemKind::item && item.is_default && item.enabled) return item.action;
    if (item.kind == ui::MenuItemKind::submenu) {
      if (auto found = default_action(item.children)) return found;
    }
  }
  return {};
}

}  // namespace corvane::platform::win32
