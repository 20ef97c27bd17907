/*
 * Sets up a local HTTPS feed in its own folder: the constructor makes the subfolders, an Ed25519
 * key pair and the certificates, then starts openssl's s_server in the www folder on a free port.
 * Setup stops at the first step found to have failed and leaves the reason in _why; _server is
 * then null, which is what ready() tests. Publishing only writes files into the folder the server
 * reads from, so content can be added or replaced while it runs.
 */
#include "tests/windows/wine/https_feed.hpp"

#include <sodium.h>

#include <fstream>
#include <thread>

#include "receiver/updater/digest.hpp"
#include "tests/windows/wine/wine_stage.hpp"

namespace fs = std::filesystem;

namespace corvane::testing::wine {

namespace {

// Replaces whatever the file held; binary mode and the explicit length carry zero bytes through,
// as a raw signature may contain them.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

// The path is made absolute first, because Z: stands for the root: /tmp/feed/ca.pem becomes
// Z:\tmp\feed\ca.pem.
std::string wine_path(const fs::path& path) {
  std::string text = "Z:" + fs::absolute(path).string();
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return text;
}

HttpsFeed::HttpsFeed() {
  fs::create_directories(www());
  fs::create_directories(scratch());
  // A positive result means the library was already initialised, so only a negative one is a
  // failure.
  if (sodium_init() < 0) {
    _why = "libsodium did not start";
    return;
  }
  unsigned char pk[crypto_sign_PUBLICKEYBYTES];
  unsigned char sk[crypto_sign_SECRETKEYBYTES];
  crypto_sign_keypair(pk, sk);
  // The length is passed because key bytes may include zeros, which would end a C string early.
  _secret_key.assign(reinterpret_cast<const char*>(sk), sizeof sk);
  _public_key_hex =
      updater::hex_encode(std::string_view(reinterpret_cast<const char*>(pk), sizeof pk));
  if (!make_certificates()) return;

  _port = free_port();
  ProcessOptions options;
  options.binary = "/bin/sh";
  // s_server -HTTP answers "GET /NAME" with the file NAME of its working
  // folder, which holds the whole response.
  options.args = {"-c",
                  "cd \"$0\" && exec \"$1\" s_server -quiet -HTTP -accept \"127.0.0.1:$2\" "
                  "-cert \"$3\" -key \"$4\"",
                  www().string(),
                  CORVANE_OPENSSL,
                  std::to_string(_port),
                  (_dir.path() / "server.pem").string(),
                  (_dir.path() / "server.key").string()};
  _server = std::make_unique<ReceiverProcess>(options, /*wait_listening=*/false);
  // The server needs a moment to bind its port: up to 200 tries 25 ms apart, about 5 seconds of
  // sleeping, ending at the first accepted connection.
  for (int i = 0; i < 200 && !port_accepts(_port); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!port_accepts(_port)) {
    // The error text is read before reset() destroys the process object that holds it.
    _why = "s_server does not listen: " + _server->stderr_text();
    _server.reset();
  }
}

bool HttpsFeed::make_certificates() {
  const fs::path d = _dir.path();
  auto file = [&](const char* name) { return (d / name).string(); };
  write_file(d / "server.ext",
             "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
             "extendedKeyUsage=serverAuth\n"
             "basicConstraints=critical,CA:FALSE\n");
  // RSA keys: with ECDSA ones, Wine's chain check once refused a chain it
  // accepts otherwise ("CertGetCertificateChain error mask: 0x00000008",
  // a signature not valid).
  const std::vector<std::vector<std::string>> steps = {
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out",
       file("ca.pem"), "-days", "30", "-subj", "/CN=Corvane Test Feed CA", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"},
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("other-ca.key"), "-out",
       file("other-ca.pem"), "-days", "30", "-subj", "/CN=Another Test CA", "-addext",
       "basicConstraints=critical,CA:TRUE"},
      {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", file("server.key"), "-out",
       file("server.csr"), "-subj", "/CN=localhost"},
      {"x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"),
       "-CAcreateserial", "-out", file("server.pem"), "-days", "30", "-extfile",
       file("server.ext")},
  };
  // Order matters: signing server.pem in the last step needs ca.pem and ca.key from the first and
  // server.csr from the third.
  for (const auto& args : steps) {
    auto [status, out] = run_tool(CORVANE_OPENSSL, args);
    if (status != 0) {
      _why = "openssl " + args.front() + " failed: " + out;
      return false;
    }
  }
  return true;
}

std::string HttpsFeed::url() const { return "https://localhost:" + std::to_string(_port); }

void HttpsFeed::publish(const std::string& name, std::string_view bytes) {
  // The length counts the body alone, so three bytes give "Content-Length: 3" whatever the headers
  // add.
  std::string response =
      "HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
      std::to_string(bytes.size()) + "\r\n\r\n";
  response.append(bytes);
  write_file(www() / name, response);
}

void HttpsFeed::publish_signed_index(const std::string& index_json) {
  unsigned char signature[crypto_sign_BYTES];
  // The signature covers the JSON bytes only, not the HTTP headers publish() puts before them, so
  // it matches the body a client receives. The length output is null because a detached signature
  // has a fixed size.
  crypto_sign_detached(signature, nullptr,
                       reinterpret_cast<const unsigned char*>(index_json.data()), index_json.size(),
                       reinterpret_cast<const unsigned char*>(_secret_key.data()));
  publish("index.json", index_json);
  publish("index.json.sig",
          std::string_view(reinterpret_cast<const char*>(signature), sizeof signature));
}

}  // namespace corvane::testing::wine
