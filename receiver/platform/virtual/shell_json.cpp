#include "receiver/platform/virtual/shell_json.hpp"

#include <cstdio>

namespace corvane::platform {
namespace {

const char* kind_name(ui::MenuItemKind kind) {
  switch (kind) {
    case ui::MenuItemKind::item: return "item";
    case ui::MenuItemKind::submenu: return "submenu";
    case ui::MenuItemKind::separator: return "separator";
  }
  return "item";
}

const char* kind_name(ui::ElementKind kind) {
  switch (kind) {
    case ui::ElementKind::text: return "text";
    case ui::ElementKind::button: return "button";
    case ui::ElementKind::line: return "line";
    case ui::ElementKind::image: return "image";
    case ui::ElementKind::progress: return "progress";
    case ui::ElementKind::column: return "column";
    case ui::ElementKind::row: return "row";
  }
  return "text";
}

const char* align_name(ui::Align align) {
  switch (align) {
    case ui::Align::centre: return "centre";
    case ui::Align::left: return "left";
    case ui::Align::right: return "right";
    case ui::Align::fill: return "fill";
  }
  return "centre";
}

bool is_zero(const ui::Spacing& s) {
  return s.left == 0 && s.right == 0 && s.top == 0 && s.bottom == 0;
}
Json spacing(const ui::Spacing& s) { return Json::array({s.left, s.right, s.top, s.bottom}); }

Json element_to_json(const ui::Element& e) {
  Json out{{"kind", kind_name(e.kind)}};
  if (!e.id.empty()) out["id"] = e.id;
  if (e.kind == ui::ElementKind::text || e.kind == ui::ElementKind::button) {
    out["text"] = e.text;
    out["font"] =
        e.font.family + " " + std::to_string(e.font.size_pt) + (e.font.bold ? " bold" : "");
    out["fg"] = colour_text(e.foreground);
  }
  out["bg"] = colour_text(e.background);
  if (e.hover_foreground) out["hover_fg"] = colour_text(*e.hover_foreground);
  if (e.hover_background) out["hover_bg"] = colour_text(*e.hover_background);
  if (e.align != ui::Align::centre) out["align"] = align_name(e.align);
  if (!is_zero(e.margin)) out["margin"] = spacing(e.margin);
  if (!is_zero(e.padding)) out["padding"] = spacing(e.padding);
  if (e.width != 0) out["width"] = e.width;
  if (e.height != 0) out["height"] = e.height;
  if (e.border) out["border"] = colour_text(*e.border);
  if (e.stripe) out["stripe"] = {{"colour", colour_text(*e.stripe)}, {"height", e.stripe_height}};
  if (e.pin_bottom) out["pin_bottom"] = true;
  if (!e.enabled) out["enabled"] = false;
  if (e.hand_cursor) out["hand_cursor"] = true;
  if (e.on_click) out["clickable"] = true;
  if (e.kind == ui::ElementKind::progress) {
    out["fraction"] = e.fraction;
    out["fg"] = colour_text(e.foreground);
  }
  if (e.kind == ui::ElementKind::image && e.image) {
    out["image"] = {{"width", e.image->width}, {"height", e.image->height}};
  }
  if (!e.children.empty()) {
    Json children = Json::array();
    for (const auto& child : e.children) children.push_back(element_to_json(child));
    out["children"] = std::move(children);
  }
  return out;
}

}  // namespace

std::string colour_text(ui::Colour c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

Json menu_to_json(const ui::Menu& menu) {
  Json out = Json::array();
  for (const auto& item : menu) {
    Json entry{{"kind", kind_name(item.kind)}};
    if (item.kind != ui::MenuItemKind::separator) {
      entry["text"] = item.text;
      entry["enabled"] = item.enabled;
      if (item.ticked) entry["ticked"] = true;
      if (item.is_default) entry["default"] = true;
    }
    if (item.kind == ui::MenuItemKind::submenu) entry["children"] = menu_to_json(item.children);
    out.push_back(std::move(entry));
  }
  return out;
}

Json view_to_json(const ui::WindowView& view) {
  return Json{{"name", view.name},
              {"x", view.x},
              {"y", view.y},
              {"width", view.width},
              {"height", view.height},
              {"background", colour_text(view.background)},
              {"root", element_to_json(view.root)}};
}

const ui::MenuItem* find_menu_item(const ui::Menu& menu, const std::vector<std::string>& path) {
  const ui::Menu* level = &menu;
  const ui::MenuItem* found = nullptr;
  for (const auto& text : path) {
    found = nullptr;
    for (const auto& item : *level) {
      if (item.kind != ui::MenuItemKind::separator && item.text == text) {
        found = &item;
        break;
      }
    }
    if (!found) return nullptr;
    level = &found->children;
  }
  return found;
}

}  // namespace corvane::platform
