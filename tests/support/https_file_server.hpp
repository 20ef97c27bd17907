#pragma once
// A small HTTPS server on 127.0.0.1 for the update feed tests: answers
// "GET /path" with the file of that path under its root folder, read anew
// on every request, and a real 404 for a file that is not there (as a web
// server does, and as openssl's s_server does not).
#include <atomic>
#include <filesystem>
#include <thread>

namespace corvane::testing {

class HttpsFileServer {
 public:
  // Throws std::runtime_error when the certificate, the key or the socket
  // cannot be set up.
  HttpsFileServer(std::filesystem::path root, const std::filesystem::path& cert_pem,
                  const std::filesystem::path& key_pem);
  ~HttpsFileServer();
  HttpsFileServer(const HttpsFileServer&) = delete;
  HttpsFileServer& operator=(const HttpsFileServer&) = delete;

  int port() const { return _port; }

 private:
  void _serve();
  void _answer(int fd);

  std::filesystem::path _root;
  void* _context = nullptr;  // SSL_CTX
  int _listener = -1;
  int _port = 0;
  std::atomic<bool> _stop{false};
  std::thread _thread;
};

}  // namespace corvane::testing
