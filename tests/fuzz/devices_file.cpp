// The devices.json loader (and the take-over of a legacy session.json): any
// file content loads without harm; what was loaded survives the next save
// and loads back the same; a device of the file that was not loaded is not
// silently lost (the original bytes are kept as devices.json.bad); the save
// leaves no temporary file behind.
//
// Input: one byte choosing the file (even: devices.json, odd: session.json),
// then its content.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "receiver/json.hpp"
#include "receiver/pairing/manager.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

constexpr double NOW = 1.75e9;

double now() { return NOW; }

// Elements of a devices.json array that a loader must keep: objects that
// have not expired by the loader's own rule (a missing expires_at is 0).
std::size_t live_objects(const std::string& bytes) {
  Json data = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  if (!data.is_array()) return 0;
  std::size_t live = 0;
  for (const Json& item : data) {
    if (!item.is_object()) continue;
    auto it = item.find("expires_at");
    double expires = 0;
    if (it != item.end() && it->is_number()) expires = it->get<double>();
    if (it != item.end() && it->is_boolean()) expires = it->get<bool>() ? 1 : 0;
    if (it != item.end() && !it->is_number() && !it->is_boolean()) continue;
    if (NOW <= expires) ++live;
  }
  return live;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return -1;
  fuzz::setup_fuzz_env();
  const fs::path dir = fuzz::fresh_dir("Corvane");  // the data folder
  const bool legacy = data[0] & 1;
  const std::string original(fuzz::as_text(data + 1, size - 1));
  fuzz::write_file(dir / (legacy ? pairing::LEGACY_SESSION_FILE : pairing::DEVICES_FILE), original);

  pairing::PairingManager first(dir, now);
  const std::vector<pairing::TrustedDevice> loaded = first.devices();
  for (const auto& device : loaded) FUZZ_CHECK(!device.expired(NOW), "no expired device is kept");

  // A pairing saves the list.
  pairing::PairingCode code = first.generate_code();
  auto token = first.verify_code(code.code, "Fuzz Phone");
  FUZZ_CHECK(token.has_value(), "the pending code pairs");
  FUZZ_CHECK(first.validate_token(*token), "the new token is valid");

  for (const auto& entry : fs::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    FUZZ_CHECK(name.find(".tmp") == std::string::npos, "no temporary file is left: " + name);
  }
  if (!legacy && loaded.size() < live_objects(original)) {
    fs::path kept = dir / (std::string(pairing::DEVICES_FILE) + ".bad");
    FUZZ_CHECK(fs::exists(kept) && fuzz::read_file(kept) == original,
               "a device that was not loaded is kept in devices.json.bad");
  }

  pairing::PairingManager second(dir, now);
  const std::vector<pairing::TrustedDevice> reloaded = second.devices();
  FUZZ_CHECK(reloaded.size() == loaded.size() + 1, "every device loads back");
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    FUZZ_CHECK(reloaded[i].device_id == loaded[i].device_id && reloaded[i].name == loaded[i].name &&
                   reloaded[i].token_sha256 == loaded[i].token_sha256 &&
                   reloaded[i].created_at == loaded[i].created_at &&
                   reloaded[i].expires_at == loaded[i].expires_at,
               "a device loads back as it was saved");
  }
  FUZZ_CHECK(reloaded.back().name == "Fuzz Phone", "the new device is saved");
  FUZZ_CHECK(second.validate_token(*token), "the new token is valid after a restart");
  return 0;
}
