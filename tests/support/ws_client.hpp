#pragma once
// A blocking WebSocket client for end-to-end tests.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "receiver/json.hpp"

namespace corvane::testing {

class WsClient {
 public:
  WsClient();
  ~WsClient();

  // Opens ws://127.0.0.1:port{target}. On a refused handshake returns false
  // and `refused_status()` holds the HTTP status of the refusal.
  bool connect(int port, const std::string& target);
  int refused_status() const { return _refused_status; }
  std::string refused_body() const { return _refused_body; }

  void send_text(const std::string& text);
  void send_json(const Json& message) { send_text(message.dump()); }
  void send_binary(const std::string& bytes);

  // The next text message; nullopt when the connection closed or nothing
  // came within the timeout (`closed()` tells which).
  std::optional<std::string> read_text(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  std::optional<Json> read_json(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  bool closed() const { return _closed; }
  // The close code and reason the server sent, once closed.
  int close_code() const { return _close_code; }
  std::string close_reason() const { return _close_reason; }

  void close();
  // Drops the TCP connection without a close frame.
  void drop();

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
  int _refused_status = 0;
  std::string _refused_body;
  bool _closed = false;
  int _close_code = 0;
  std::string _close_reason;
};

}  // namespace corvane::testing
