#pragma once
// The yes/no question of Shell::confirm on X11: a small window of the
// status window's kind, with the question and Yes / No buttons (No when it
// is closed).
#include <functional>
#include <string>

#include "receiver/ui/window_view.hpp"

namespace corvane::platform::x11 {

// The dialog's view, `text_width` being the question's width in its font;
// placed centred on a screen of `screen_width` x `screen_height`. The
// buttons call `answer`.
ui::WindowView question_view(const std::string& question, int text_width, int screen_width,
                             int screen_height, const std::function<void(bool)>& answer);

// The font the question is set in.
ui::Font question_font();

}  // namespace corvane::platform::x11
