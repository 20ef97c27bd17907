#pragma once
// The control protocol's dispatch table: one handler per message type `t`.
// Features add their handlers from their own files; the receive loop only
// looks handlers up.
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "receiver/json.hpp"

namespace corvane::server::ws {

class ControlSession;

// A handler may wait (it is a coroutine); the next message is read only
// when it has finished. A handler that throws ends the session.
using MessageHandler = std::function<boost::asio::awaitable<void>(ControlSession&, const Json&)>;

class HandlerTable {
 public:
  void add(std::string type, MessageHandler handler) {
    _handlers[std::move(type)] = std::move(handler);
  }
  const MessageHandler* find(const std::string& type) const {
    auto it = _handlers.find(type);
    return it == _handlers.end() ? nullptr : &it->second;
  }
  // The registered types, in name order.
  std::vector<std::string> types() const {
    std::vector<std::string> out;
    out.reserve(_handlers.size());
    for (const auto& entry : _handlers) out.push_back(entry.first);
    return out;
  }

 private:
  std::map<std::string, MessageHandler> _handlers;
};

// Every message type of the control protocol, from the files below.
void register_control_handlers(HandlerTable& table);

// hello, ping, move, move_batch, the buttons, scroll, the keys, type.
void register_core_handlers(HandlerTable& table);
// telemetry
void register_telemetry_handler(HandlerTable& table);
// monitor_warp, monitor_cycle, monitor_lock
void register_monitor_handlers(HandlerTable& table);
// macro
void register_macro_handlers(HandlerTable& table);
// rd_start, rd_stop, rd_zoom, rd_click, rd_dblclick
void register_stream_handlers(HandlerTable& table);
// clipboard_set, clipboard_get
void register_clipboard_handlers(HandlerTable& table);

}  // namespace corvane::server::ws
