#pragma once
// The feed's release index ("index.json") and its detached Ed25519
// signature ("index.json.sig", the 64 signature bytes). Nothing in the index
// is read before the signature over its exact bytes has been verified.
//
//   {"format": 1,
//    "published": 1798300800,          (optional: when it was signed, epoch seconds)
//    "releases": [
//      {"version": "0.2.46",
//       "full": {"file": "corvane-0.2.46.tar.zst", "size": 123, "sha256": "...",
//                "tar_size": 456, "tar_sha256": "..."},
//       "deltas": [{"from": "0.2.45", "file": "corvane-0.2.45-0.2.46.delta.zst",
//                   "size": 78, "sha256": "..."}]}]}
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/updater/framework.hpp"

namespace corvane::updater {

inline constexpr int INDEX_FORMAT = 1;
inline constexpr const char* INDEX_FILE = "index.json";
inline constexpr const char* SIGNATURE_FILE = "index.json.sig";

struct FullPackage {
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;  // of the file as downloaded
  std::uint64_t tar_size = 0;
  std::string tar_sha256;  // of the tar archive it unpacks to
};

struct DeltaPackage {
  std::string from;  // the version whose tar is the delta's reference
  std::string file;
  std::uint64_t size = 0;
  std::string sha256;
};

struct Release {
  std::string version;
  FullPackage full;
  std::vector<DeltaPackage> deltas;
};

struct FeedIndex {
  std::vector<Release> releases;
  // When the release tool signed the index, seconds since the epoch; 0 for
  // an index without the (optional) "published" member.
  double published = 0;

  const Release* find(std::string_view version) const;
  // The release with the highest version; null when there is none.
  const Release* newest() const;
};

// Thrown for an index that is not signed by the key, or not well formed;
// what() is worded for the user.
class IndexError : public UpdateError {
 public:
  explicit IndexError(const std::string& what, const char* reason = REASON_INVALID)
      : UpdateError(what, reason) {}
};

// Verifies `signature` over `index_bytes` with the Ed25519 public key
// (32 bytes), then parses the index. Throws IndexError.
FeedIndex verify_index(std::string_view index_bytes, std::string_view signature,
                       std::string_view public_key);

// Parses an index without checking any signature (the release tool reads
// back what it wrote). Throws IndexError.
FeedIndex parse_index(std::string_view index_bytes);

// The index as the release tool writes it.
std::string index_to_json(const FeedIndex& index);

// Whether a name from the index may be used as a file name in the staging
// folder and as the last part of a URL: letters, digits, '.', '_', '-',
// not starting with a dot.
bool is_safe_package_name(std::string_view name);

}  // namespace corvane::updater
