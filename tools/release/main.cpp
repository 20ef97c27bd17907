// corvane-release: makes the signing key and builds the update feed.
//
//   corvane-release keygen KEY_FILE
//   corvane-release public-key KEY_FILE
//   corvane-release feed --key KEY_FILE --out DIR [--exe NAME] [--deltas-back N]
//                        [--level N] [--allow-debug-info]
//                        VERSION=INSTALL_DIR VERSION=INSTALL_DIR...
//   corvane-release verify --public-key HEX DIR
//
// `--help` (after a command too) says what each takes. A usage error ends
// with status 2, a failure of the work itself with status 1.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "receiver/updater/zstd_codec.hpp"
#include "tools/release/feed_builder.hpp"
#include "tools/release/signing_key.hpp"

namespace {

using namespace corvane::release;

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

// "VERSION=INSTALL_DIR"; a CLI11 check, so an argument without "=" is a
// usage error.
std::string build_problem(const std::string& text) {
  const auto eq = text.find('=');
  if (eq == std::string::npos || eq == 0 || text.rfind("--", 0) == 0) {
    return "not VERSION=INSTALL_DIR: " + text;
  }
  return {};
}

int run(int argc, char** argv) {
  CLI::App app("Makes the update feed's signing key, and builds and checks the feed.",
               "corvane-release");
  app.require_subcommand(1);

  std::string key_file;
  CLI::App* keygen = app.add_subcommand("keygen", "Make a signing key; prints its public key");
  keygen->add_option("KEY_FILE", key_file, "Where the new key is written")->required();
  CLI::App* public_key = app.add_subcommand("public-key", "Print the public key of a signing key");
  public_key->add_option("KEY_FILE", key_file, "The signing key")->required();

  CLI::App* feed = app.add_subcommand("feed", "Build the feed of these builds and sign its index");
  FeedOptions options;
  std::string out_dir, deltas_back, level;
  std::vector<std::string> build_args;
  feed->add_option("--key", key_file, "The signing key")->required()->type_name("KEY_FILE");
  feed->add_option("--out", out_dir, "The feed's folder (new, or empty)")
      ->required()
      ->type_name("DIR");
  feed->add_option("--exe", options.executable_name,
                   "The program's file name (default corvane.exe when present, else corvane)")
      ->type_name("NAME");
  feed->add_option("--deltas-back", deltas_back, "Deltas from this many earlier versions (1)")
      ->type_name("N");
  feed->add_option("--level", level, "The zstd level of the packages (19)")->type_name("N");
  feed->add_flag("--allow-debug-info", options.allow_debug_info,
                 "Accept a program that carries debug information");
  feed->add_option("builds", build_args, "The builds, oldest first")
      ->required()
      ->type_name("VERSION=INSTALL_DIR")
      ->check(build_problem);

  std::string public_key_hex, feed_dir;
  CLI::App* verify = app.add_subcommand("verify", "Check a feed's signature and packages");
  verify->add_option("--public-key", public_key_hex, "The public key, in hex")
      ->required()
      ->type_name("HEX");
  verify->add_option("DIR", feed_dir, "The feed's folder")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help is 0; every usage error is 2, as the tool has always said.
    return app.exit(e) == 0 ? 0 : 2;
  }

  try {
    if (keygen->parsed()) {
      std::cout << generate_key(key_file).public_key_hex() << "\n";
    } else if (public_key->parsed()) {
      std::cout << read_key(key_file).public_key_hex() << "\n";
    } else if (verify->parsed()) {
      verify_feed(feed_dir, public_key_hex);
      std::cout << "feed verified\n";
    } else {
      options.out_dir = out_dir;
      if (!deltas_back.empty())
        options.deltas_back = whole_number("--deltas-back", deltas_back, 0, 100);
      if (!level.empty()) {
        options.level = whole_number("--level", level, 1, corvane::updater::MAX_PACKAGE_LEVEL);
      }
      std::vector<Build> builds;
      for (const std::string& text : build_args) {
        const auto eq = text.find('=');
        builds.push_back({text.substr(0, eq), text.substr(eq + 1)});
      }
      SigningKey key = read_key(key_file);
      auto index = build_feed(builds, options, key);
      std::cout << "index.json and index.json.sig written to " << options.out_dir.string() << " ("
                << index.releases.size() << " releases; public key " << key.public_key_hex()
                << ")\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "corvane-release: " << e.what() << "\n";
    return 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (...) {
    std::fputs("corvane-release: could not start\n", stderr);
    return 1;
  }
}
