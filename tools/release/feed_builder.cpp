/*
 * Builds an update feed from installed program folders and checks a finished feed. build_feed
 * validates all builds before it touches the output folder, then goes through them from the oldest
 * version to the newest, packing each into a tar, compressing it whole and as deltas against
 * earlier tars, and recording sizes and digests in the index. The index and its signature are
 * written last, and Output removes what was written if anything throws before that. verify_feed
 * goes the other way: it starts from the signed index, unpacks each package and rebuilds each
 * delta, and compares the results with the recorded digests.
 */
#include "tools/release/feed_builder.hpp"

#include <algorithm>
#include <chrono>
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
  // Closing flushes the buffer, so the check below also catches an error that shows only then,
  // such as a full disk.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fallback "corvane" is returned without a look at the disk; build_feed checks that the file
// exists.
std::string executable_in(const fs::path& dir, const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  return fs::exists(dir / "corvane.exe") ? "corvane.exe" : "corvane";
}

// Whether a program file carries debug information: the names of the debug
// sections are in its section name table (ELF and PE alike) until it is
// stripped.
bool has_debug_info(const fs::path& program) {
  std::string bytes = read_file(program);
  return bytes.find(".debug_info") != std::string::npos;
}

// The files build_feed writes; removed again when it fails.
class Output {
 public:
  explicit Output(fs::path dir) : _dir(std::move(dir)) {
    // This must be noted before create_directories, after which the folder exists in either case.
    // If the constructor throws because the folder is not empty, the destructor does not run, so
    // the files already there stay.
    _made_dir = !fs::exists(_dir);
    fs::create_directories(_dir);
    if (!fs::is_empty(_dir)) {
      throw std::runtime_error(_dir.string() +
                               " is not empty (a feed is built into an empty folder)");
    }
  }
  ~Output() {
    if (_done) return;
    // The error code overloads keep a failed removal from throwing while another exception is on
    // its way, which would end the program.
    std::error_code ec;
    if (_made_dir) {
      fs::remove_all(_dir, ec);
    } else {
      // The folder was there before, so only the files named in _written go and the folder stays.
      for (const fs::path& f : _written) fs::remove(f, ec);
    }
  }
  void write(const std::string& name, const std::string& bytes) {
    // The name is recorded before the write, so that a file left half written by a failure is
    // removed too.
    _written.push_back(_dir / name);
    write_file(_dir / name, bytes);
  }
  void done() { _done = true; }

 private:
  fs::path _dir;
  bool _made_dir = false;
  bool _done = false;
  std::vector<fs::path> _written;
};

}  // namespace

FeedIndex build_feed(std::vector<Build> builds, const FeedOptions& options, const SigningKey& key) {
  if (builds.empty()) throw std::runtime_error("no builds given");
  for (const auto& b : builds) {
    if (!parse_version(b.version)) throw std::runtime_error("not a version: " + b.version);
  }
  // The rest relies on this order: equal versions become neighbours for the duplicate check, and
  // deltas lead from older releases to newer ones.
  std::sort(builds.begin(), builds.end(), [](const Build& a, const Build& b) {
    return compare_versions(a.version, b.version) < 0;
  });
  for (std::size_t i = 1; i < builds.size(); ++i) {
    if (compare_versions(builds[i - 1].version, builds[i].version) == 0) {
      throw std::runtime_error("version " + builds[i].version + " is given twice");
    }
  }
  for (const auto& b : builds) {
    std::string exe = executable_in(b.install_dir, options.executable_name);
    if (!fs::is_regular_file(b.install_dir / exe)) {
      throw std::runtime_error("version " + b.version + ": " + (b.install_dir / exe).string() +
                               " does not exist");
    }
    if (!options.allow_debug_info && has_debug_info(b.install_dir / exe)) {
      throw std::runtime_error(
          "version " + b.version + ": " + (b.install_dir / exe).string() +
          " carries debug information; build releases with -DCMAKE_BUILD_TYPE=Release and "
          "install them with `cmake --install BUILD --prefix DIR --strip` (or pass "
          "--allow-debug-info)");
    }
  }
  // Everything above only reads, so a rejected build leaves the output folder as it was.
  Output out(options.out_dir);

  FeedIndex index;
  index.published =
      options.published > 0
          ? options.published
          : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // Holds the uncompressed tars in step with index.releases: tars[j] belongs to releases[j]. Both
  // are extended at the end of each round, so during a round they hold only earlier versions.
  std::vector<std::string> tars;
  for (const auto& b : builds) {
    std::string exe = executable_in(b.install_dir, options.executable_name);
    std::string tar = pack_install_folder(b.install_dir, exe);
    // Only the version directly before is compared; a return to the files of a still older one is
    // accepted.
    if (!tars.empty() && tar == tars.back()) {
      throw std::runtime_error("version " + b.version + " holds exactly the files of version " +
                               index.releases.back().version +
                               "; a release must differ from the one before it");
    }
    Release r;
    r.version = b.version;
    r.full.file = "corvane-" + b.version + ".tar.zst";
    std::string package = zstd_compress(tar, options.level);
    out.write(r.full.file, package);
    r.full.size = package.size();
    r.full.sha256 = sha256_hex(package);
    r.full.tar_size = tar.size();
    r.full.tar_sha256 = sha256_hex(tar);
    std::cout << r.full.file << "  " << r.full.size << " bytes\n";
    // With three earlier tars and deltas_back 2, first is 1 and deltas start from tars 1 and 2.
    // With deltas_back 5 it is 0 and all three are used. Zero or less gives no deltas.
    std::size_t first = tars.size() > static_cast<std::size_t>(std::max(options.deltas_back, 0))
                            ? tars.size() - static_cast<std::size_t>(options.deltas_back)
                            : 0;
    for (std::size_t j = first; j < tars.size(); ++j) {
      const Release& from = index.releases[j];
      DeltaPackage d;
      d.from = from.version;
      d.file = "corvane-" + from.version + "-to-" + b.version + ".delta.zst";
      // The delta is made between the uncompressed tars, so applying it needs the old tar byte for
      // byte and yields the new tar, not its compressed package.
      std::string delta = zstd_compress_delta(tars[j], tar, options.level);
      out.write(d.file, delta);
      d.size = delta.size();
      d.sha256 = sha256_hex(delta);
      std::cout << d.file << "  " << d.size << " bytes\n";
      r.deltas.push_back(std::move(d));
    }
    index.releases.push_back(std::move(r));
    tars.push_back(std::move(tar));
  }
  std::string json = index_to_json(index);
  out.write(INDEX_FILE, json);
  // The signature covers the same string that was written as the index, byte for byte; formatting
  // the index again afterwards could break it.
  out.write(SIGNATURE_FILE, key.sign(json));
  out.done();
  return index;
}

void verify_feed(const fs::path& feed_dir, const std::string& public_key_hex) {
  if (!is_hex(public_key_hex, 32)) throw std::runtime_error("the public key must be 64 hex digits");
  // The signature is checked before any file name, size or digest from the index is used.
  FeedIndex index = verify_index(read_file(feed_dir / INDEX_FILE),
                                 read_file(feed_dir / SIGNATURE_FILE), hex_decode(public_key_hex));
  // Compares the file as stored, still compressed, and returns the very bytes it checked, so that
  // the file is not read a second time for unpacking.
  auto check = [&](const std::string& file, std::uint64_t size, const std::string& sha) {
    std::string bytes = read_file(feed_dir / file);
    if (bytes.size() != size || sha256_hex(bytes) != sha) {
      throw std::runtime_error(file + " does not match the index");
    }
    return bytes;
  };
  // All full packages are unpacked before the first delta, so a delta finds its base whatever the
  // order of releases in the index.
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
      // This has to come before tars[d.from] below, which would insert an empty tar for an unknown
      // version.
      if (!tars.count(d.from))
        throw std::runtime_error(d.file + " starts at a version not in the feed");
      std::string tar =
          zstd_decompress(check(d.file, d.size, d.sha256), tars[d.from], r.full.tar_size);
      // The rebuilt tar is held to the digest of the full package's tar, so an update by delta
      // ends with the same files as a full download.
      if (sha256_hex(tar) != r.full.tar_sha256)
        throw std::runtime_error(d.file + " rebuilds wrongly");
    }
  }
}

}  // namespace corvane::release
