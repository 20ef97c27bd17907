#pragma once
// A small blocking HTTP/1.1 client for end-to-end tests.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "receiver/json.hpp"

namespace corvane::testing {

struct HttpReply {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  Json json() const { return Json::parse(body); }
  bool has_header(const std::string& lower_name) const { return headers.count(lower_name) > 0; }
  std::string header(const std::string& lower_name) const;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One keep-alive connection to 127.0.0.1:port.
class HttpClient {
 public:
  explicit HttpClient(int port, std::string host = "127.0.0.1");
  ~HttpClient();

  HttpReply request(const std::string& method, const std::string& target,
                    const HeaderList& headers = {}, const std::string& body = "");
  HttpReply get(const std::string& target, const HeaderList& headers = {}) {
    return request("GET", target, headers);
  }
  HttpReply post_json(const std::string& target, const Json& body, const HeaderList& headers = {});

  // Connects from this loopback address (127.0.0.2 and so on) from the next
  // connection on, so that the server sees another client.
  void set_source_address(const std::string& address);

  // Sends raw bytes and returns everything the server sent back until it
  // closed the connection or the timeout passed.
  std::string raw_exchange(const std::string& bytes, int timeout_ms = 2000);

 private:
  struct Impl;
  std::unique_ptr<Impl> _impl;
};

HeaderList bearer(const std::string& token);

}  // namespace corvane::testing
