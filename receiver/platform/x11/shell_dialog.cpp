#include "receiver/platform/x11/shell_dialog.hpp"

#include <algorithm>

namespace corvane::platform::x11 {
namespace {

constexpr ui::Colour BACKGROUND = ui::parse_colour("#1a1a2e");
constexpr ui::Colour TEXT = ui::parse_colour("#eee");
constexpr ui::Colour BUTTON = ui::parse_colour("#16213e");
constexpr ui::Colour HOVER = ui::parse_colour("#e94560");
constexpr ui::Colour HOVER_TEXT = ui::parse_colour("#fff");
constexpr int MIN_WIDTH = 360;
constexpr int SIDE = 24;
constexpr int HEIGHT = 130;

ui::Element button(const char* id, const char* text, bool yes,
                   const std::function<void(bool)>& answer) {
  ui::Element b;
  b.kind = ui::ElementKind::button;
  b.id = id;
  b.text = text;
  b.font = question_font();
  b.foreground = TEXT;
  b.background = BUTTON;
  b.hover_foreground = HOVER_TEXT;
  b.hover_background = HOVER;
  b.padding = {18, 18, 5, 5};
  b.margin = {6, 6, 0, 0};
  b.hand_cursor = true;
  b.on_click = [answer, yes] { answer(yes); };
  return b;
}

}  // namespace

ui::Font question_font() { return ui::Font{"Segoe UI", 10, false}; }

ui::WindowView question_view(const std::string& question, int text_width, int screen_width,
                             int screen_height, const std::function<void(bool)>& answer) {
  ui::WindowView view;
  view.name = "confirm";
  view.width = std::max(MIN_WIDTH, text_width + 2 * SIDE);
  view.height = HEIGHT;
  view.x = (screen_width - view.width) / 2;
  view.y = (screen_height - view.height) / 2;
  view.background = BACKGROUND;
  view.root.kind = ui::ElementKind::column;
  view.root.id = "confirm";
  view.root.align = ui::Align::fill;
  view.root.background = BACKGROUND;
  ui::Element text;
  text.id = "question";
  text.text = question;
  text.font = question_font();
  text.foreground = TEXT;
  text.background = BACKGROUND;
  text.margin = {SIDE, SIDE, 28, 0};
  view.root.children.push_back(text);
  ui::Element row;
  row.kind = ui::ElementKind::row;
  row.id = "buttons";
  row.background = BACKGROUND;
  row.margin = {0, 0, 24, 0};
  row.children = {button("yes", "Yes", true, answer), button("no", "No", false, answer)};
  view.root.children.push_back(row);
  return view;
}

}  // namespace corvane::platform::x11
