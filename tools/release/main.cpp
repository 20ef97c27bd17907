// corvane-release: makes the signing key and builds the update feed.
//
//   corvane-release keygen KEY_FILE
//   corvane-release public-key KEY_FILE
//   corvane-release feed --key KEY_FILE --out DIR [--exe NAME] [--deltas-back N]
//                        [--level N] [--allow-debug-info]
//                        VERSION=INSTALL_DIR VERSION=INSTALL_DIR...
//   corvane-release verify --public-key HEX DIR
#include <algorithm>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "receiver/updater/zstd_codec.hpp"
#include "tools/release/feed_builder.hpp"
#include "tools/release/signing_key.hpp"

namespace {

using namespace corvane::release;

int usage() {
  std::cerr << "usage:\n"
               "  corvane-release keygen KEY_FILE\n"
               "  corvane-release public-key KEY_FILE\n"
               "  corvane-release feed --key KEY_FILE --out DIR [--exe NAME] [--deltas-back N]\n"
               "                       [--level N] [--allow-debug-info]\n"
               "                       VERSION=INSTALL_DIR VERSION=INSTALL_DIR...\n"
               "  corvane-release verify --public-key HEX DIR\n";
  return 2;
}

// A whole number within [low, high] for `option`; a clear message otherwise.
int whole_number(const std::string& option, const std::string& text, int low, int high) {
  bool digits = !text.empty() && text.size() <= 9 &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  int value = digits ? std::stoi(text) : -1;
  if (!digits || value < low || value > high) {
    throw std::runtime_error(option + " takes a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not \"" + text + "\"");
  }
  return value;
}

int feed(const std::vector<std::string>& args) {
  std::string key_file;
  FeedOptions options;
  std::vector<Build> builds;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= args.size()) throw std::runtime_error(a + " needs a value");
      return args[++i];
    };
    if (a == "--key") {
      key_file = value();
    } else if (a == "--out") {
      options.out_dir = value();
    } else if (a == "--exe") {
      options.executable_name = value();
    } else if (a == "--deltas-back") {
      options.deltas_back = whole_number(a, value(), 0, 100);
    } else if (a == "--level") {
      options.level = whole_number(a, value(), 1, corvane::updater::MAX_PACKAGE_LEVEL);
    } else if (a == "--allow-debug-info") {
      options.allow_debug_info = true;
    } else if (auto eq = a.find('='); eq != std::string::npos && a.rfind("--", 0) != 0) {
      builds.push_back({a.substr(0, eq), a.substr(eq + 1)});
    } else {
      return usage();
    }
  }
  if (key_file.empty() || options.out_dir.empty() || builds.empty()) return usage();
  SigningKey key = read_key(key_file);
  auto index = build_feed(builds, options, key);
  std::cout << "index.json and index.json.sig written to " << options.out_dir.string() << " ("
            << index.releases.size() << " releases; public key " << key.public_key_hex() << ")\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage();
  std::string command = args.front();
  args.erase(args.begin());
  try {
    if (command == "keygen" && args.size() == 1) {
      SigningKey key = generate_key(args[0]);
      std::cout << key.public_key_hex() << "\n";
      return 0;
    }
    if (command == "public-key" && args.size() == 1) {
      std::cout << read_key(args[0]).public_key_hex() << "\n";
      return 0;
    }
    if (command == "feed") return feed(args);
    if (command == "verify" && args.size() == 3 && args[0] == "--public-key") {
      verify_feed(args[2], args[1]);
      std::cout << "feed verified\n";
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "corvane-release: " << e.what() << "\n";
    return 1;
  }
}
