#pragma once
// An update feed served over HTTPS on loopback for the Windows programs
// under Wine: a test CA made for the run, a server certificate for
// "localhost" signed by it, an Ed25519 key pair, and openssl's s_server
// answering from a folder. Files are published whole, each with its length,
// so that the client sees every response end.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/receiver_process.hpp"

namespace corvane::testing::wine {

// A Linux path as a Windows program under Wine names it (drive Z: is "/").
std::string wine_path(const std::filesystem::path& path);

class HttpsFeed {
 public:
  HttpsFeed();  // check ready() afterwards; why() says what failed

  bool ready() const { return _server != nullptr; }
  const std::string& why() const { return _why; }

  // https://localhost:PORT: the name the certificate carries (Schannel
  // matches DNS names only, so 127.0.0.1 would not do).
  std::string url() const;
  int port() const { return _port; }
  // PEM files of the CA that signed the server's certificate, and of
  // another CA.
  std::filesystem::path ca_file() const { return _dir.path() / "ca.pem"; }
  std::filesystem::path other_ca_file() const { return _dir.path() / "other-ca.pem"; }
  std::string public_key_hex() const { return _public_key_hex; }

  void publish(const std::string& name, std::string_view bytes);
  // index.json and its detached signature, index.json.sig.
  void publish_signed_index(const std::string& index_json);

  // A folder of the run's own, for the tests' files.
  std::filesystem::path scratch() const { return _dir.path() / "scratch"; }

 private:
  bool make_certificates();
  std::filesystem::path www() const { return _dir.path() / "www"; }

  TempDir _dir;
  std::string _secret_key;
  std::string _public_key_hex;
  int _port = 0;
  std::string _why;
  std::unique_ptr<ReceiverProcess> _server;
};

}  // namespace corvane::testing::wine
