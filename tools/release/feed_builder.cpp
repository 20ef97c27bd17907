#include "tools/release/feed_builder.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>

#include "receiver/updater/digest.hpp"
#include "receiver/updater/package_tar.hpp"
#include "receiver/updater/version.hpp"
#include "receiver/updater/zstd_codec.hpp"

namespace corvane::release {

namespace fs = std::filesystem;
using namespace corvane::updater;

namespace {

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string executable_in(const fs::path& dir, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  return fs::exists(dir / "corvane.exe") ? "corvane.exe" : "corvane";
}

}  // namespace

FeedIndex build_feed(std::vector<Build> builds, const FeedOptions& options, const SigningKey& key) {
  if (builds.empty()) throw std::runtime_error("no builds given");
  for (const auto& b : builds) {
    if (!parse_version(b.version)) throw std::runtime_error("not a version: " + b.version);
  }
  std::sort(builds.begin(), builds.end(), [](const Build& a, const Build& b) {
    return compare_versions(a.version, b.version) < 0;
  });
  for (std::size_t i = 1; i < builds.size(); ++i) {
    if (compare_versions(builds[i - 1].version, builds[i].version) == 0) {
      throw std::runtime_error("version " + builds[i].version + " is given twice");
    }
  }
  fs::create_directories(options.out_dir);
  if (!fs::is_empty(options.out_dir)) {
    throw std::runtime_error(options.out_dir.string() + " is not empty");
  }

  FeedIndex index;
  std::vector<std::string> tars;
  for (const auto& b : builds) {
    std::string exe = executable_in(b.install_dir, options.executable_name);
    std::string tar = pack_install_folder(b.install_dir, exe);
    Release r;
    r.version = b.version;
    r.full.file = "corvane-" + b.version + ".tar.zst";
    std::string package = zstd_compress(tar, options.level);
    write_file(options.out_dir / r.full.file, package);
    r.full.size = package.size();
    r.full.sha256 = sha256_hex(package);
    r.full.tar_size = tar.size();
    r.full.tar_sha256 = sha256_hex(tar);
    std::cout << r.full.file << "  " << r.full.size << " bytes\n";
    std::size_t first = tars.size() > static_cast<std::size_t>(std::max(options.deltas_back, 0))
                            ? tars.size() - static_cast<std::size_t>(options.deltas_back)
                            : 0;
    for (std::size_t j = first; j < tars.size(); ++j) {
      const Release& from = index.releases[j];
      DeltaPackage d;
      d.from = from.version;
      d.file = "corvane-" + from.version + "-to-" + b.version + ".delta.zst";
      std::string delta = zstd_compress_delta(tars[j], tar, options.level);
      write_file(options.out_dir / d.file, delta);
      d.size = delta.size();
      d.sha256 = sha256_hex(delta);
      std::cout << d.file << "  " << d.size << " bytes\n";
      r.deltas.push_back(std::move(d));
    }
    index.releases.push_back(std::move(r));
    tars.push_back(std::move(tar));
  }
  std::string json = index_to_json(index);
  write_file(options.out_dir / INDEX_FILE, json);
  write_file(options.out_dir / SIGNATURE_FILE, key.sign(json));
  return index;
}

void verify_feed(const fs::path& feed_dir, const std::string& public_key_hex) {
  if (!is_hex(public_key_hex, 32)) throw std::runtime_error("the public key must be 64 hex digits");
  FeedIndex index = verify_index(read_file(feed_dir / INDEX_FILE),
                                 read_file(feed_dir / SIGNATURE_FILE), hex_decode(public_key_hex));
  auto check = [&](const std::string& file, std::uint64_t size, const std::string& sha) {
    std::string bytes = read_file(feed_dir / file);
    if (bytes.size() != size || sha256_hex(bytes) != sha) {
      throw std::runtime_error(file + " does not match the index");
    }
    return bytes;
  };
  std::map<std::string, std::string> tars;
  for (const auto& r : index.releases) {
    std::string tar =
        zstd_decompress(check(r.full.file, r.full.size, r.full.sha256), {}, r.full.tar_size);
    if (sha256_hex(tar) != r.full.tar_sha256)
      throw std::runtime_error(r.full.file + " unpacks wrongly");
    tars[r.version] = std::move(tar);
  }
  for (const auto& r : index.releases) {
    for (const auto& d : r.deltas) {
      if (!tars.count(d.from))
        throw std::runtime_error(d.file + " starts at a version not in the feed");
      std::string tar =
          zstd_decompress(check(d.file, d.size, d.sha256), tars[d.from], r.full.tar_size);
      if (sha256_hex(tar) != r.full.tar_sha256)
        throw std::runtime_error(d.file + " rebuilds wrongly");
    }
  }
}

}  // namespace corvane::release
