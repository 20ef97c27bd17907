#pragma once
// Ctrl+Alt+Del, the secure attention sequence: Windows never takes it from
// injected input, only from a service's SendSAS. The helper recognises the
// combination among the operations it is sent and asks its service for the
// sequence instead of injecting the keys.
#include <functional>
#include <string>
#include <vector>

#include "receiver/input/input_driver.hpp"

namespace corvane::input {

// Exactly one Ctrl, one Alt and one Delete key, in any order and any of
// their names ("ctrl", "ctrl_r", "alt_l", "del", ...; any case).
bool is_secure_attention_combo(const std::vector<std::string>& keys);

// Passes every operation to `inner` except that combination, for which
// `request` runs instead.
class SecureAttentionDriver final : public InputDriver {
 public:
  SecureAttentionDriver(InputDriver& inner, std::function<void()> request)
      : _inner(inner), _request(std::move(request)) {}

  void move(double dx, double dy) override { _inner.move(dx, dy); }
  void click(const std::string& button) override { _inner.click(button); }
  void double_click(const std::string& button) override { _inner.double_click(button); }
  void button_down(const std::string& button) override { _inner.button_down(button); }
  void button_up(const std::string& button) override { _inner.button_up(button); }
  void scroll(double dx, double dy) override { _inner.scroll(dx, dy); }
  void key_tap(const std::string& key, KeyMode mode) override { _inner.key_tap(key, mode); }
  void key_down(const std::string& key, KeyMode mode) override { _inner.key_down(key, mode); }
  void key_up(const std::string& key, KeyMode mode) override { _inner.key_up(key, mode); }
  void key_combo(const std::vector<std::string>& keys, KeyMode mode) override;
  HeldKeys press_key_combo(const std::vector<std::string>& keys, KeyMode mode) override;
  void type_string(const std::string& text) override { _inner.type_string(text); }

 private:
  InputDriver& _inner;
  std::function<void()> _request;
};

}  // namespace corvane::input
