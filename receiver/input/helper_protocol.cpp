#include "receiver/input/helper_protocol.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "receiver/json.hpp"
#include "receiver/log.hpp"

namespace corvane::input {
namespace {

log::Logger logger() { return log::get("receiver.input.helper"); }

// What each operation carries.
enum class Shape { delta, button, key, keys, text };

const std::map<std::string, Shape, std::less<>>& shapes() {
  static const std::map<std::string, Shape, std::less<>> table = {
      {"move", Shape::delta},          {"scroll", Shape::delta},       {"click", Shape::button},
      {"double_click", Shape::button}, {"button_down", Shape::button}, {"button_up", Shape::button},
      {"key_tap", Shape::key},         {"key_down", Shape::key},       {"key_up", Shape::key},
      {"key_combo", Shape::keys},      {"type_string", Shape::text},
  };
  return table;
}

bool valid_utf8_text(const Json& value, std::size_t max_bytes) {
  return value.is_string() && value.get_ref<const std::string&>().size() <= max_bytes;
}

bool delta(const Json& body, const char* name, double& out, std::string& why) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_number()) {
    why = std::string(name) + " must be a number";
    return false;
  }
  out = it->get<double>();
  if (!std::isfinite(out) || std::fabs(out) > HELPER_MAX_DELTA) {
    why = std::string(name) + " is out of bounds";
    return false;
  }
  return true;
}

}  // namespace

std::string encode_helper_frame(const HelperOperation& operation) {
  Json body;
  body["op"] = operation.op;
  switch (shapes().at(operation.op)) {
    case Shape::delta:
      body["dx"] = operation.dx;
      body["dy"] = operation.dy;
      break;
    case Shape::button:
    case Shape::key:
    case Shape::text: body["name"] = operation.name; break;
    case Shape::keys: body["keys"] = operation.keys; break;
  }
  const std::string text = body.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string frame(4, '\0');
  const auto length = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return frame + text;
}

std::optional<HelperOperation> parse_helper_operation(std::string_view body, std::string& why) {
  Json message = Json::parse(body, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    why = "not a JSON object";
    return std::nullopt;
  }
  auto op = message.find("op");
  if (op == message.end() || !op->is_string()) {
    why = "no operation";
    return std::nullopt;
  }
  auto shape = shapes().find(op->get_ref<const std::string&>());
  if (shape == shapes().end()) {
    why = "unknown operation";
    return std::nullopt;
  }
  HelperOperation out;
  out.op = shape->first;
  if (auto scan = message.find("scan"); scan != message.end()) {
    if (!scan->is_boolean()) {
      why = "scan must be true or false";
      return std::nullopt;
    }
    out.scan = scan->get<bool>();
  }
  switch (shape->second) {
    case Shape::delta:
      if (!delta(message, "dx", out.dx, why) || !delta(message, "dy", out.dy, why)) {
        return std::nullopt;
      }
      return out;
    case Shape::button:
    case Shape::key:
    case Shape::text: {
      const std::size_t limit =
          shape->second == Shape::text ? HELPER_MAX_TEXT_BYTES : HELPER_MAX_NAME_BYTES;
      auto name = message.find("name");
      if (name == message.end() || !valid_utf8_text(*name, limit)) {
        why = "name must be a text of at most " + std::to_string(limit) + " bytes";
        return std::nullopt;
      }
      out.name = name->get<std::string>();
      return out;
    }
    case Shape::keys: {
      auto keys = message.find("keys");
      if (keys == message.end() || !keys->is_array() || keys->size() > HELPER_MAX_COMBO_KEYS) {
        why = "keys must be a list of at most " + std::to_string(HELPER_MAX_COMBO_KEYS) + " names";
        return std::nullopt;
      }
      for (const Json& key : *keys) {
        if (!valid_utf8_text(key, HELPER_MAX_NAME_BYTES)) {
          why = "keys must hold key names";
          return std::nullopt;
        }
        out.keys.push_back(key.get<std::string>());
      }
      return out;
    }
  }
  why = "unknown operation";
  return std::nullopt;
}

void apply_helper_operation(const HelperOperation& operation, InputDriver& driver) {
  const std::string& op = operation.op;
  if (op == "move") driver.move(operation.dx, operation.dy);
  if (op == "scroll") driver.scroll(operation.dx, operation.dy);
  if (op == "click") driver.click(operation.name);
  if (op == "double_click") driver.double_click(operation.name);
  if (op == "button_down") driver.button_down(operation.name);
  if (op == "button_up") driver.button_up(operation.name);
  const KeyMode mode = operation.scan ? KeyMode::physical : KeyMode::virtual_key;
  if (op == "key_tap") driver.key_tap(operation.name, mode);
  if (op == "key_down") driver.key_down(operation.name, mode);
  if (op == "key_up") driver.key_up(operation.name, mode);
  if (op == "key_combo") driver.key_combo(operation.keys, mode);
  if (op == "type_string") driver.type_string(operation.name);
}

bool HelperFrameReader::feed(std::string_view bytes) {
  if (_broken) return false;
  _buffer.append(bytes);
  if (_buffer.size() >= 4) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::uint32_t>(static_cast<unsigned char>(_buffer[i])) << (8 * i);
    }
    if (length > HELPER_MAX_FRAME) _broken = true;
  }
  return !_broken;
}

std::optional<std::string> HelperFrameReader::next() {
  if (_broken || _buffer.size() < 4) return std::nullopt;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(_buffer[i])) << (8 * i);
  }
  if (length > HELPER_MAX_FRAME) {
    _broken = true;
    return std::nullopt;
  }
  if (_buffer.size() < 4 + std::size_t{length}) return std::nullopt;
  std::string body = _buffer.substr(4, length);
  _buffer.erase(0, 4 + std::size_t{length});
  return body;
}

bool HelperDispatcher::receive(std::string_view bytes) {
  if (!_reader.feed(bytes)) {
    logger()->warn("Input helper: a frame longer than {} bytes; closing the connection",
                   HELPER_MAX_FRAME);
    return false;
  }
  while (auto body = _reader.next()) {
    std::string why;
    std::optional<HelperOperation> operation = parse_helper_operation(*body, why);
    if (!operation) {
      ++_dropped;
      logger()->warn("Input helper: dropped a message: {}", why);
      continue;
    }
    try {
      apply_helper_operation(*operation, _driver);
      ++_applied;
    } catch (const std::exception& e) {
      ++_dropped;
      logger()->warn("Input helper: {} failed: {}", operation->op, log::safe(e.what()));
    }
  }
  // A frame that announced too much length after complete ones.
  if (!_reader.feed({})) {
    logger()->warn("Input helper: a frame longer than {} bytes; closing the connection",
                   HELPER_MAX_FRAME);
    return false;
  }
  return true;
}

void HelperDriver::_send(const HelperOperation& operation) {
  if (!_connected) return;
  if (!_write(encode_helper_frame(operation))) _connected = false;
}

void HelperDriver::move(double dx, double dy) { _send({"move", dx, dy, {}, {}}); }
void HelperDriver::click(const std::string& button) { _send({"click", 0, 0, button, {}}); }
void HelperDriver::double_click(const std::string& button) {
  _send({"double_click", 0, 0, button, {}});
}
void HelperDriver::button_down(const std::string& button) {
  _send({"button_down", 0, 0, button, {}});
}
void HelperDriver::button_up(const std::string& button) { _send({"button_up", 0, 0, button, {}}); }
void HelperDriver::scroll(double dx, double dy) { _send({"scroll", dx, dy, {}, {}}); }
void HelperDriver::key_tap(const std::string& key, KeyMode mode) {
  _send({"key_tap", 0, 0, key, {}, mode == KeyMode::physical});
}
void HelperDriver::key_down(const std::string& key, KeyMode mode) {
  _send({"key_down", 0, 0, key, {}, mode == KeyMode::physical});
}
void HelperDriver::key_up(const std::string& key, KeyMode mode) {
  _send({"key_up", 0, 0, key, {}, mode == KeyMode::physical});
}
void HelperDriver::key_combo(const std::vector<std::string>& keys, KeyMode mode) {
  _send({"key_combo", 0, 0, {}, keys, mode == KeyMode::physical});
}
void HelperDriver::type_string(const std::string& text) {
  // In pieces the helper takes, never inside a UTF-8 sequence.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = std::min(text.size(), start + HELPER_MAX_TEXT_BYTES);
    while (end < text.size() && end > start + 1 &&
           (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
      --end;
    }
    _send({"type_string", 0, 0, text.substr(start, end - start), {}});
    start = end;
  }
}

}  // namespace corvane::input
