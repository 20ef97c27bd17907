/*
 * Serves files from a folder over TLS on a loopback port that the system chooses. The constructor
 * finishes the TLS context and the listening socket before it starts the thread, which then
 * handles one connection at a time: handshake, request header, one reply, close. The destructor
 * raises the stop flag and joins the thread before it releases what that thread uses.
 */
#include "tests/support/https_file_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace corvane::testing {
namespace {

SSL_CTX* context_of(void* context) { return static_cast<SSL_CTX*>(context); }

// The file under `root` that `target` names, or an empty path for one
// that leaves the root or is not a regular file.
fs::path file_for(const fs::path& root, const std::string& target) {
  // Cuts off the query, so "/a/b.bin?x=1" names "/a/b.bin". Without a question mark the whole
  // target is kept.
  std::string path = target.substr(0, target.find('?'));
  if (path.empty() || path.front() != '/' || path.find("..") != std::string::npos) return {};
  fs::path file = root / path.substr(1);
  std::error_code ec;
  // The error_code form makes a missing file count as not regular instead of throwing, and the
  // caller answers the empty path with 404.
  return fs::is_regular_file(file, ec) ? file : fs::path();
}

std::string response_for(const fs::path& root, const std::string& request) {
  const auto line_end = request.find("\r\n");
  const std::string line = request.substr(0, line_end);
  const auto first = line.find(' ');
  // For "GET /a.bin HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // 4. A line without spaces makes first + 1 wrap to 0, the second search fails too, and the reply
  // is 405.
  const auto second = line.find(' ', first + 1);
  if (line.compare(0, first, "GET") != 0 || second == std::string::npos) {
    return "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  }
  const fs::path file = file_for(root, line.substr(first + 1, second - first - 1));
  if (file.empty()) {
    const std::string body = "Not Found";
    return "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }
  std::ifstream in(file, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

HttpsFileServer::HttpsFileServer(fs::path root, const fs::path& cert_pem, const fs::path& key_pem)
    : _root(std::move(root)) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  _context = context;
  if (context == nullptr || SSL_CTX_use_certificate_chain_file(context, cert_pem.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key_pem.c_str(), SSL_FILETYPE_PEM) != 1) {
    // A throwing constructor never gets its destructor run, so each failure path must release what
    // was acquired up to that point.
    if (context != nullptr) SSL_CTX_free(context);
    throw std::runtime_error("the test server's certificate or key cannot be used");
  }
  _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port was left at 0 for the system to fill in, and getsockname reads back the one it chose.
  if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::listen(_listener, 16) != 0 ||
      ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (_listener >= 0) ::close(_listener);
    SSL_CTX_free(context);
    throw std::runtime_error("the test server cannot listen");
  }
  _port = ntohs(address.sin_port);
  // Started last, because the thread uses the listener and the context at once.
  _thread = std::thread([this] { _serve(); });
}

HttpsFileServer::~HttpsFileServer() {
  _stop = true;
  // The join must precede the two releases below, since the thread may still be polling the
  // listener or answering with the context.
  _thread.join();
  ::close(_listener);
  SSL_CTX_free(context_of(_context));
}

void HttpsFileServer::_serve() {
  while (!_stop) {
    pollfd waiting{_listener, POLLIN, 0};
    // Waking every 50 ms lets the loop notice the stop flag even when nobody connects.
    if (::poll(&waiting, 1, 50) <= 0) continue;
    int fd = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Five seconds limits each blocking socket call, so a silent client cannot hold up the only
    // serving thread, or the destructor's join, forever.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    _answer(fd);
    ::close(fd);
  }
}

// SSL_set_fd leaves ownership of the descriptor with the caller, so SSL_free does not close it and
// _serve does.
void HttpsFileServer::_answer(int fd) {
  SSL* ssl = SSL_new(context_of(_context));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    std::string request;
    char chunk[4096];
    // The blank line may be split between two reads, so the search covers everything gathered so
    // far. Reading stops once 64 KiB have arrived without it, and no reply is sent.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      int n = SSL_read(ssl, chunk, sizeof chunk);
      if (n <= 0) break;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    if (request.find("\r\n\r\n") != std::string::npos) {
      const std::string response = response_for(_root, request);
      for (std::size_t sent = 0; sent < response.size();) {
        int n = SSL_write(ssl, response.data() + sent, static_cast<int>(response.size() - sent));
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      SSL_shutdown(ssl);
    }
  }
  // OpenSSL keeps its error queue per thread, and this thread serves every connection, so errors
  // from this one must not linger into the next.
  ERR_clear_error();
  SSL_free(ssl);
}

}  // namespace corvane::testing
