/*
 * Reads, checks, searches and writes the feed's release index. verify_index checks the detached
 * signature over the raw bytes and only then hands the same bytes to parse_index, which builds a
 * FeedIndex through the typed member helpers. The first bad field throws IndexError, so a caller
 * never gets a half-filled index. index_to_json writes the same layout that parse_index reads, so
 * a field added to one needs adding to the other.
 */
#include "receiver/updater/feed_index.hpp"

#include <sodium.h>

#include <set>

#include "receiver/json.hpp"
#include "receiver/updater/digest.hpp"
#include "receiver/updater/version.hpp"

namespace corvane::updater {

namespace {

constexpr std::size_t SHA256_BYTES = 32;

[[noreturn]] void malformed(const std::string& what) {
  throw IndexError("The update feed's release index is not valid (" + what + ").");
}

// The object test comes first because list entries reach this unchecked: a release that is a bare
// number ends as "malformed" instead of a JSON library exception. The reference points into
// `object`, which must outlive it.
const Json& member(const Json& object, const char* key) {
  if (!object.is_object() || !object.contains(key)) malformed(std::string("no \"") + key + "\"");
  return object.at(key);
}

std::string text_member(const Json& object, const char* key) {
  const Json& v = member(object, key);
  if (!v.is_string()) malformed(std::string("\"") + key + "\" is not text");
  return v.get<std::string>();
}

// Only a non-negative whole number passes; -1, 1.5 and "12" are all refused, so the conversion
// cannot wrap or round.
std::uint64_t size_member(const Json& object, const char* key) {
  const Json& v = member(object, key);
  if (!v.is_number_unsigned()) malformed(std::string("\"") + key + "\" is not a size");
  return v.get<std::uint64_t>();
}

std::string digest_member(const Json& object, const char* key) {
  std::string v = text_member(object, key);
  if (!is_hex(v, SHA256_BYTES)) malformed(std::string("\"") + key + "\" is not a SHA-256");
  // One spelling per digest: "AB12..." and "ab12..." are stored alike, so later text comparisons
  // do not depend on how the feed wrote it.
  for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v;
}

std::string name_member(const Json& object, const char* key) {
  std::string v = text_member(object, key);
  if (!is_safe_package_name(v)) malformed("bad file name \"" + v + "\"");
  return v;
}

std::string version_member(const Json& object, const char* key) {
  std::string v = text_member(object, key);
  if (!parse_version(v)) malformed("bad version \"" + v + "\"");
  return v;
}

}  // namespace

const Release* FeedIndex::find(std::string_view version) const {
  for (const auto& r : releases) {
    if (compare_versions(r.version, version) == 0) return &r;
  }
  return nullptr;
}

// The order of the list does not matter. A release replaces the best one only when it is strictly
// higher, so the first of two equal versions would win.
const Release* FeedIndex::newest() const {
  const Release* best = nullptr;
  for (const auto& r : releases) {
    if (!best || compare_versions(r.version, best->version) > 0) best = &r;
  }
  return best;
}

bool is_safe_package_name(std::string_view name) {
  // Refusing a leading dot rules out "." and "..", and the character set below has no slash,
  // backslash, colon or percent sign, so a name cannot lead out of its folder or change the URL's
  // path.
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

FeedIndex verify_index(std::string_view index_bytes, std::string_view signature,
                       std::string_view public_key) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) throw IndexError("The signature check is not available.");
  if (public_key.size() != crypto_sign_PUBLICKEYBYTES) {
    throw IndexError("The update feed's public key is not valid.");
  }
  // The length must be tested first: crypto_sign_verify_detached takes no signature length and
  // reads 64 bytes from the pointer. The key's size is checked above for the same reason.
  if (signature.size() != crypto_sign_BYTES ||
      crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                  reinterpret_cast<const unsigned char*>(index_bytes.data()),
                                  index_bytes.size(),
                                  reinterpret_cast<const unsigned char*>(public_key.data())) != 0) {
    throw IndexError(
        "The update feed's release index is not signed by this program's publisher; it was "
        "not used.",
        REASON_UNSIGNED);
  }
  return parse_index(index_bytes);
}

FeedIndex parse_index(std::string_view index_bytes) {
  auto json = parse_outside_json(index_bytes);
  if (!json || !json->is_object()) malformed("not a JSON object");
  const Json& format = member(*json, "format");
  if (!format.is_number_integer() || format.get<long long>() != INDEX_FORMAT) {
    malformed("unknown format");
  }
  const Json& releases = member(*json, "releases");
  if (!releases.is_array()) malformed("\"releases\" is not a list");
  FeedIndex index;
  if (json->contains("published")) {
    const Json& published = json->at("published");
    if (!published.is_number_unsigned()) malformed("\"published\" is not a time");
    index.published = static_cast<double>(published.get<std::uint64_t>());
  }
  // Duplicates are found by parsed version numbers rather than by text, so two spellings that
  // parse to the same numbers count as one version.
  std::set<std::vector<long>> versions;
  for (const Json& r : releases) {
    Release release;
    release.version = version_member(r, "version");
    if (!versions.insert(*parse_version(release.version)).second) {
      malformed("version " + release.version + " is listed twice");
    }
    const Json& full = member(r, "full");
    release.full.file = name_member(full, "file");
    release.full.size = size_member(full, "size");
    release.full.sha256 = digest_member(full, "sha256");
    release.full.tar_size = size_member(full, "tar_size");
    release.full.tar_sha256 = digest_member(full, "tar_sha256");
    // Deltas are optional: without the member the list stays empty and the full package is the
    // only way to this release.
    if (r.contains("deltas")) {
      const Json& deltas = r.at("deltas");
      if (!deltas.is_array()) malformed("\"deltas\" is not a list");
      for (const Json& d : deltas) {
        DeltaPackage delta;
        delta.from = version_member(d, "from");
        delta.file = name_member(d, "file");
        delta.size = size_member(d, "size");
        delta.sha256 = digest_member(d, "sha256");
        release.deltas.push_back(std::move(delta));
      }
    }
    index.releases.push_back(std::move(release));
  }
  return index;
}

std::string index_to_json(const FeedIndex& index) {
  Json releases = Json::array();
  for (const auto& r : index.releases) {
    Json deltas = Json::array();
    for (const auto& d : r.deltas) {
      deltas.push_back(
          Json{{"from", d.from}, {"file", d.file}, {"size", d.size}, {"sha256", d.sha256}});
    }
    releases.push_back(Json{{"version", r.version},
                            {"full", Json{{"file", r.full.file},
                                          {"size", r.full.size},
                                          {"sha256", r.full.sha256},
                                          {"tar_size", r.full.tar_size},
                                          {"tar_sha256", r.full.tar_sha256}}},
                            {"deltas", deltas}});
  }
  Json body = {{"format", INDEX_FORMAT}};
  // Zero stands for "not known" and is left out, so parsing the text gives 0 again. Fractions of a
  // second are dropped because the parser takes whole numbers only.
  if (index.published > 0) body["published"] = static_cast<std::uint64_t>(index.published);
  body["releases"] = releases;
  return body.dump(2) + "\n";
}

}  // namespace corvane::updater
