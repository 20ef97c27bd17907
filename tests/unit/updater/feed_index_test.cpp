// The release index is used only when its signature verifies with the
// build's public key over its exact bytes, and only when well formed.
#include "receiver/updater/feed_index.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace corvane::updater {
namespace {

struct KeyPair {
  std::string public_key;
  std::string secret_key;
  // sodium_init returns 0 on the first call and 1 on later ones, so a second KeyPair in the
  // process also passes; only a negative result is a failure.
  KeyPair() {
    EXPECT_GE(sodium_init(), 0);
    // Both strings serve as raw byte buffers and must have their full size before libsodium writes
    // into them.
    public_key.resize(crypto_sign_PUBLICKEYBYTES);
    secret_key.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(public_key.data()),
                        reinterpret_cast<unsigned char*>(secret_key.data()));
  }
  std::string sign(const std::string& message) const {
    // A detached signature has a fixed length, so the buffer is sized up front and the length
    // output is not asked for.
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         reinterpret_cast<const unsigned char*>(secret_key.data()));
    return sig;
  }
};

const std::string SHA_A(64, 'a');
const std::string SHA_B(64, 'b');

// Pastes the text between the brackets unchanged, so two releases joined by a comma give a list of
// two.
std::string index_with(const std::string& release) {
  return R"({"format": 1, "releases": [)" + release + "]}";
}

// Tests below edit this text by searching for exact fragments, so its spacing and quotes must
// match theirs.
const std::string GOOD_RELEASE =
    R"({"version": "0.2.47", "full": {"file": "corvane-0.2.47.tar.zst", "size": 10,
        "sha256": ")" +
    SHA_A + R"(", "tar_size": 20, "tar_sha256": ")" + SHA_B + R"("},
        "deltas": [{"from": "0.2.46", "file": "d.delta.zst", "size": 3, "sha256": ")" +
    SHA_A + R"("}]})";

TEST(FeedIndex, ASignedIndexIsParsed) {
  KeyPair key;
  std::string index = index_with(GOOD_RELEASE);
  FeedIndex parsed = verify_index(index, key.sign(index), key.public_key);
  ASSERT_EQ(parsed.releases.size(), 1u);
  const Release& r = parsed.releases[0];
  EXPECT_EQ(r.version, "0.2.47");
  EXPECT_EQ(r.full.file, "corvane-0.2.47.tar.zst");
  EXPECT_EQ(r.full.tar_size, 20u);
  ASSERT_EQ(r.deltas.size(), 1u);
  EXPECT_EQ(r.deltas[0].from, "0.2.46");
  EXPECT_EQ(r.deltas[0].size, 3u);
}

TEST(FeedIndex, RefusesASignatureOfAnotherKey) {
  KeyPair key, other;
  std::string index = index_with(GOOD_RELEASE);
  EXPECT_THROW(verify_index(index, other.sign(index), key.public_key), IndexError);
  // No signature at all, then the right one without its first byte.
  EXPECT_THROW(verify_index(index, "", key.public_key), IndexError);
  EXPECT_THROW(verify_index(index, key.sign(index).substr(1), key.public_key), IndexError);
}

TEST(FeedIndex, RefusesAnIndexChangedAfterSigning) {
  KeyPair key;
  std::string index = index_with(GOOD_RELEASE);
  std::string signature = key.sign(index);
  std::string tampered = index;
  tampered.replace(tampered.find("\"size\": 10"), 10, "\"size\": 11");
  EXPECT_THROW(verify_index(tampered, signature, key.public_key), IndexError);
  // A trailing blank leaves the JSON equally valid; it is the signed bytes that differ.
  EXPECT_THROW(verify_index(index + " ", signature, key.public_key), IndexError);
}

TEST(FeedIndex, RefusesSignedButMalformedIndexes) {
  KeyPair key;
  // Replaces the first match and wraps the result as a full index. The EXPECT names a fragment
  // missing from GOOD_RELEASE before replace throws out_of_range for it.
  auto release_with = [](const std::string& from, const std::string& to) {
    std::string r = GOOD_RELEASE;
    auto at = r.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return index_with(r.replace(at, from.size(), to));
  };
  const std::string cases[] = {
      "not json",
      R"({"format": 2, "releases": []})",
      R"({"format": 1})",
      release_with("\"corvane-0.2.47.tar.zst\"", "\"../corvane.tar.zst\""),  // escapes the folder
      release_with("\"d.delta.zst\"", "\"sub/d.delta.zst\""),
      release_with("\"0.2.47\"", "\"0.2.47-beta\""),
      release_with("\"size\": 10", "\"size\": -10"),
      release_with("\"size\": 10", "\"size\": \"10\""),
      release_with("\"sha256\": \"" + SHA_A, "\"sha256\": \"" + SHA_A.substr(2)),
      index_with(GOOD_RELEASE + "," + GOOD_RELEASE),  // a version twice
  };
  for (const auto& index : cases) {
    // Each text is signed with the matching key, so the signature holds and the refusal has to
    // come from the content.
    EXPECT_THROW(verify_index(index, key.sign(index), key.public_key), IndexError) << index;
  }
}

}  // namespace
}  // namespace corvane::updater
