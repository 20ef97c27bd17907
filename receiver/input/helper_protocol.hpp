#pragma once
// The messages of the input helper's pipe: the input driver's operations
// and nothing else. Each message is a frame of a 4-byte little-endian
// length and that many bytes of a JSON object, {"op": "move", "dx": 3,
// "dy": -1}, {"op": "key_combo", "keys": ["ctrl", "c"]}, ... The helper side
// checks every frame: a frame too long ends the connection (the stream
// cannot be trusted past it), and a message it does not know, or with a
// member of the wrong type or out of bounds, is dropped and logged.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/input/input_driver.hpp"

namespace corvane::input {

// Bounds on what one message may carry.
// A text of the longest kind, every byte escaped, fits.
inline constexpr std::size_t HELPER_MAX_FRAME = 32 * 1024;
inline constexpr std::size_t HELPER_MAX_TEXT_BYTES = 4096;
inline constexpr std::size_t HELPER_MAX_NAME_BYTES = 64;
inline constexpr std::size_t HELPER_MAX_COMBO_KEYS = 16;
inline constexpr double HELPER_MAX_DELTA = 1'000'000;

// One driver operation, as the pipe carries it.
struct HelperOperation {
  std::string op;  // the InputDriver operation's name: "move", "click", ...
  double dx = 0;
  double dy = 0;
  std::string name;               // the button, key or text
  std::vector<std::string> keys;  // key_combo
  bool scan = false;              // the keys go as physical keys ("scan": true)
};

// The frame for an operation.
std::string encode_helper_frame(const HelperOperation& operation);

// The operation a frame's body holds; nullopt with `why` set when it is not
// one the helper carries out.
std::optional<HelperOperation> parse_helper_operation(std::string_view body, std::string& why);

// Carries the operation out on `driver`.
void apply_helper_operation(const HelperOperation& operation, InputDriver& driver);

// Splits a byte stream into frame bodies.
class HelperFrameReader {
 public:
  // Adds bytes; false once a frame announced itself longer than
  // HELPER_MAX_FRAME (nothing after it is read).
  bool feed(std::string_view bytes);
  // The next complete body, if any.
  std::optional<std::string> next();

 private:
  std::string _buffer;
  bool _broken = false;
};

// The helper's side of a connection: frames in, operations onto the driver,
// every dropped message logged. Returns false when the connection must end.
class HelperDispatcher {
 public:
  explicit HelperDispatcher(InputDriver& driver) : _driver(driver) {}
  bool receive(std::string_view bytes);
  std::uint64_t applied() const { return _applied; }
  std::uint64_t dropped() const { return _dropped; }

 private:
  InputDriver& _driver;
  HelperFrameReader _reader;
  std::uint64_t _applied = 0;
  std::uint64_t _dropped = 0;
};

// The receiver's side: a driver whose every operation goes to the helper as
// a frame through `write`, which answers false when the pipe is gone (the
// operation is then lost, and connected() turns false).
class HelperDriver final : public InputDriver {
 public:
  explicit HelperDriver(std::function<bool(const std::string& frame)> write)
      : _write(std::move(write)) {}

  bool connected() const { return _connected; }

  void move(double dx, double dy) override;
  void click(const std::string& button) override;
  void double_click(const std::string& button) override;
  void button_down(const std::string& button) override;
  void button_up(const std::string& button) override;
  void scroll(double dx, double dy) override;
  void key_tap(const std::string& key, KeyMode mode) override;
  void key_down(const std::string& key, KeyMode mode) override;
  void key_up(const std::string& key, KeyMode mode) override;
  void key_combo(const std::vector<std::string>& keys, KeyMode mode) override;
  void type_string(const std::string& text) override;

 private:
  void _send(const HelperOperation& operation);

  std::function<bool(const std::string&)> _write;
  bool _connected = true;
};

}  // namespace corvane::input
