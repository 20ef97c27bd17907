#include "receiver/pairing/manager.hpp"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/sha256.hpp"
#include "receiver/stored_json.hpp"

namespace fs = std::filesystem;

namespace corvane::pairing {
namespace {

constexpr const char* LOGGER_NAME = "receiver.pairing.manager";
constexpr const char* LEGACY_DEVICE_NAME = "Legacy Device";
constexpr const char* DEFAULT_DEVICE_NAME = "Unknown Device";
constexpr std::size_t TOKEN_BYTES = 32;
constexpr std::size_t DEVICE_ID_LENGTH = 12;
constexpr double SECONDS_PER_DAY = 86400;

log::Logger logger() { return log::get(LOGGER_NAME); }

// A stored file whose content does not have the expected shape.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A load failure's description. The parser's own texts may quote the file
// (a legacy plain token, say), so only the project's own descriptions and
// file-system errors are shown.
std::string describe_failure(const std::exception& e) {
  if (dynamic_cast<const Json::exception*>(&e) != nullptr) return "unexpected JSON content";
  return log::safe(e.what());
}

template <typename Listener, typename... Args>
void notify_all(const std::vector<Listener>& listeners, const Args&... args) {
  for (const auto& listener : listeners) {
    try {
      listener(args...);
    } catch (...) {
      // As with connection listeners: the others still hear of it.
    }
  }
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw fs::filesystem_error("cannot open file", path,
                               std::error_code(errno, std::generic_category()));
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) {
    throw fs::filesystem_error("cannot read file", path, std::make_error_code(std::errc::io_error));
  }
  return bytes;
}

// true and false count as 1 and 0 where a number is expected.
double as_number(const Json& value, const char* key) {
  if (value.is_number()) return value.get<double>();
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  throw FormatError(std::string("'") + key + "' is not a number");
}

double number_or(const Json& object, const char* key, double fallback) {
  auto it = object.find(key);
  return it == object.end() ? fallback : as_number(*it, key);
}

double required_number(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw FormatError(std::string("'") + key + "' is missing");
  return as_number(*it, key);
}

std::string required_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) throw FormatError(std::string("'") + key + "' is missing");
  if (!it->is_string()) throw FormatError(std::string("'") + key + "' is not a string");
  return it->get<std::string>();
}

std::string string_or(const Json& object, const char* key, const char* fallback) {
  return object.contains(key) ? required_string(object, key) : std::string(fallback);
}

// Constant-time for texts of equal length; texts of different length differ.
bool equal_in_constant_time(const std::string& a, const std::string& b) {
  return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string new_token() {
  unsigned char bytes[TOKEN_BYTES];
  randombytes_buf(bytes, sizeof bytes);
  constexpr int variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
  char text[sodium_base64_ENCODED_LEN(TOKEN_BYTES, variant)];
  sodium_bin2base64(text, sizeof text, bytes, sizeof bytes, variant);
  sodium_memzero(bytes, sizeof bytes);
  std::string token(text);
  sodium_memzero(text, sizeof text);
  return token;
}

// The first 12 hexadecimal digits of a random version-4 UUID.
std::string new_device_id() {
  unsigned char uuid[16];
  randombytes_buf(uuid, sizeof uuid);
  uuid[6] = static_cast<unsigned char>((uuid[6] & 0x0f) | 0x40);
  uuid[8] = static_cast<unsigned char>((uuid[8] & 0x3f) | 0x80);
  char hex[sizeof uuid * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, uuid, sizeof uuid);
  return std::string(hex, DEVICE_ID_LENGTH);
}

std::string new_code() {
  std::string code;
  for (int i = 0; i < CODE_LENGTH; ++i) code += static_cast<char>('0' + randombytes_uniform(10));
  return code;
}

}  // namespace

double system_wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

Json TrustedDevice::to_dict() const {
  Json j = Json::object();
  j["device_id"] = device_id;
  j["token_sha256"] = token_sha256;
  j["name"] = name;
  j["created_at"] = created_at;
  j["expires_at"] = expires_at;
  j["last_seen"] = last_seen;
  return j;
}

Json TrustedDevice::to_public_dict() const {
  Json j = Json::object();
  j["device_id"] = device_id;
  j["name"] = name;
  j["created_at"] = created_at;
  j["expires_at"] = expires_at;
  j["last_seen"] = last_seen;
  return j;
}

std::string serialize_devices(const std::vector<TrustedDevice>& devices) {
  Json list = Json::array();
  for (const auto& device : devices) list.push_back(device.to_dict());
  // Invalid UTF-8 in a name becomes U+FFFD rather than making the list unsavable.
  std::string text = list.dump(2, ' ', true, Json::error_handler_t::replace);
  std::string bytes;
  bytes.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  return bytes;
}

PairingManager::PairingManager(fs::path data_dir, WallClock clock)
    : _data_dir(std::move(data_dir)), _clock(std::move(clock)) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  std::lock_guard lock(_mutex);
  _load_devices();
}

void PairingManager::_load_devices() {
  const fs::path path = _data_dir / DEVICES_FILE;
  platform::remove_atomic_write_leftovers(path);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    _migrate_legacy_session();
    return;
  }

  bool plain_token_read = false;
  bool any_skipped = false;
  std::optional<std::string> bytes;
  try {
    bytes = read_file(path);
    Json data = parse_stored_json(*bytes);
    const bool empty_string = data.is_string() && data.get_ref<const std::string&>().empty();
    if ((data.is_object() && data.empty()) || empty_string) {
      data = Json::array();
    }
    if (!data.is_array()) throw FormatError("the top-level value is not an array");

    const double now = _clock();
    for (std::size_t index = 0; index < data.size(); ++index) {
      const Json& item = data[index];
      try {
        if (!item.is_object()) throw FormatError("not an object");
        const double expires_at = number_or(item, "expires_at", 0.0);
        if (now > expires_at) continue;
        TrustedDevice device;
        device.device_id = required_string(item, "device_id");
        if (item.contains("token_sha256")) {
          device.token_sha256 = required_string(item, "token_sha256");
        } else {
          device.token_sha256 = sha256_hex(required_string(item, "token"));
          plain_token_read = true;
        }
        device.name = string_or(item, "name", DEFAULT_DEVICE_NAME);
        device.created_at = required_number(item, "created_at");
        device.expires_at = expires_at;
        device.last_seen = number_or(item, "last_seen", 0.0);
        _devices.push_back(std::move(device));
      } catch (const FormatError& e) {
        // One bad entry costs only that device; the others stay paired.
        logger()->warn("Skipped entry {} of {} in devices.json: {}", index + 1, data.size(),
                       e.what());
        any_skipped = true;
      }
    }
    logger()->info("Loaded {} trusted device(s) from disk", _devices.size());
  } catch (const std::exception& e) {
    logger()->warn("Failed to load devices from disk\n{}", describe_failure(e));
    if (bytes) _keep_bad_copy(*bytes);
    return;
  }
  // The next save drops the skipped entries, so the original is kept first.
  if (any_skipped) _keep_bad_copy(*bytes);

  // A token kept in plain text by an older version leaves the disk at once;
  // only its digest is written back.
  if (plain_token_read) _save_devices();
}

// What was not loaded would be gone with the next save, which writes only
// the devices that were loaded.
void PairingManager::_keep_bad_copy(const std::string& bytes) {
  try {
    platform::write_file_atomically(_data_dir / BAD_DEVICES_FILE, bytes);
    logger()->warn("Kept the original devices.json as {}", BAD_DEVICES_FILE);
  } catch (const std::exception& e) {
    logger()->warn("Failed to keep the original devices.json as {}\n{}", BAD_DEVICES_FILE,
                   describe_failure(e));
  }
}

void PairingManager::_migrate_legacy_session() {
  const fs::path path = _data_dir / LEGACY_SESSION_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;

  try {
    const Json data = parse_stored_json(read_file(path));
    if (!data.is_object()) throw FormatError("session.json does not hold an object");
    const double expires_at = number_or(data, "expires_at", 0.0);
    bool keep_session = false;
    if (_clock() < expires_at) {
      TrustedDevice device;
      device.device_id = new_device_id();
      device.token_sha256 = sha256_hex(required_string(data, "token"));
      device.name = LEGACY_DEVICE_NAME;
      device.created_at = required_number(data, "created_at");
      device.expires_at = expires_at;
      device.last_seen = 0.0;
      _devices.push_back(std::move(device));
      if (_save_devices()) {
        logger()->info("Migrated legacy session to devices.json");
      } else {
        // Without devices.json the session file is the only record of this
        // device; it stays so that the take-over runs again at the next start.
        keep_session = true;
      }
    }
    if (!keep_session) fs::remove(path);
  } catch (const std::exception& e) {
    logger()->warn("Failed to migrate legacy session\n{}", describe_failure(e));
  }
}

bool PairingManager::_save_devices() {
  try {
    const fs::path path = _data_dir / DEVICES_FILE;
    fs::create_directories(_data_dir);  // again, should it have been deleted meanwhile
    platform::write_file_atomically(path, serialize_devices(_devices));
    logger()->debug("Saved {} device(s) to {}", _devices.size(), platform::path_to_utf8(path));
    return true;
  } catch (const std::exception& e) {
    logger()->warn("Failed to save devices to disk\n{}", e.what());
    return false;
  }
}

void PairingManager::_prune(double now) {
  const auto removed =
      std::erase_if(_devices, [now](const TrustedDevice& device) { return device.expired(now); });
  if (removed == 0) return;
  _save_devices();
  logger()->info("Pruned {} expired device(s)", removed);
}

void PairingManager::_remove_devices_file(const fs::path& path) { fs::remove(path); }

void PairingManager::_delete_devices_file() {
  const fs::path path = _data_dir / DEVICES_FILE;
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  try {
    _remove_devices_file(path);
  } catch (...) {
    // A file left behind would bring the devices back at the next start; an
    // empty list in its place keeps them out.
    try {
      platform::write_file_atomically(path, serialize_devices({}));
    } catch (...) {
    }
  }
}

PairingCode PairingManager::generate_code() {
  PairingCode code;
  std::vector<std::function<void(const PairingCode&)>> listeners;
  {
    std::lock_guard lock(_mutex);
    const double now = _clock();
    _pending = PairingCode{new_code(), now, now + CODE_EXPIRY_S, 0};
    logger()->info("New pairing code generated (expires in {}s)", static_cast<int>(CODE_EXPIRY_S));
    code = *_pending;
    listeners = _code_listeners;
  }
  notify_all(listeners, code);
  return code;
}

std::optional<PairingCode> PairingManager::pending_code() {
  std::lock_guard lock(_mutex);
  return _pending;
}

bool PairingManager::expire_code() {
  std::vector<std::function<void(CodeEnd)>> listeners;
  {
    std::lock_guard lock(_mutex);
    if (!_pending || !(_clock() > _pending->expires_at)) return false;
    _pending.reset();
    logger()->info("Pairing code expired");
    listeners = _code_end_listeners;
  }
  notify_all(listeners, CodeEnd::expired);
  return true;
}

std::optional<double> PairingManager::pause_left_s(const std::string& client_address) {
  std::lock_guard lock(_mutex);
  const double now = _clock();
  auto pause = _budget.pause_for(client_address, now);
  if (!pause) return std::nullopt;
  return pause->until - now;
}

std::optional<std::string> PairingManager::verify_code(const std::string& submitted_code,
                                                       const std::string& device_name,
                                                       const std::string& client_address) {
  std::optional<CodeEnd> ended;
  std::optional<PairingPause> paused;
  std::vector<std::function<void(CodeEnd)>> end_listeners;
  std::vector<std::function<void(const PairingPause&)>> pause_listeners;
  std::optional<std::string> token;
  {
    std::lock_guard lock(_mutex);
    const double now = _clock();
    // The budget is spent: the code is not looked at, so nothing is counted
    // or logged beyond the one warning that started the pause.
    if (_budget.pause_for(client_address, now)) return std::nullopt;
    token = _verify_locked(submitted_code, device_name, now, ended);
    if (!token) {
      paused = _budget.count_failure(client_address, now);
      if (paused) {
        if (paused->client_address.empty()) {
          logger()->warn("Pairing paused until {}: {} failed confirmations within {}s",
                         local_clock_time(paused->until), MAX_FAILED_CONFIRMATIONS,
                         static_cast<int>(FAILED_CONFIRMATION_WINDOW_S));
        } else {
          logger()->warn("Pairing paused for {} until {}: {} failed confirmations within {}s",
                         log::safe(paused->client_address), local_clock_time(paused->until),
                         MAX_FAILED_CONFIRMATIONS_PER_CLIENT,
                         static_cast<int>(FAILED_CONFIRMATION_WINDOW_S));
        }
      }
    }
    if (ended) end_listeners = _code_end_listeners;
    if (paused) pause_listeners = _pause_listeners;
  }
  if (ended) notify_all(end_listeners, *ended);
  if (paused) notify_all(pause_listeners, *paused);
  return token;
}

std::optional<std::string> PairingManager::_verify_locked(const std::string& submitted_code,
                                                          const std::string& device_name,
                                                          double now,
                                                          std::optional<CodeEnd>& ended) {
  if (!_pending) {
    logger()->warn("Code verification failed: no pending code");
    return std::nullopt;
  }
  if (now > _pending->expires_at) {
    logger()->warn("Code verification failed: code expired");
    _pending.reset();
    ended = CodeEnd::expired;
    return std::nullopt;
  }
  const int attempts = ++_pending->attempts;
  if (attempts > MAX_ATTEMPTS) {
    logger()->warn("Code verification failed: too many attempts ({})", attempts);
    _pending.reset();
    return std::nullopt;
  }
  if (!equal_in_constant_time(submitted_code, _pending->code)) {
    logger()->warn("Code verification failed: wrong code (attempt {}/{})", attempts, MAX_ATTEMPTS);
    // No comparison is left: the code stays pending, but it is of no use.
    if (attempts == MAX_ATTEMPTS) ended = CodeEnd::burnt;
    return std::nullopt;
  }

  std::string token = new_token();
  TrustedDevice device;
  device.device_id = new_device_id();
  device.token_sha256 = sha256_hex(token);
  device.name = device_name;
  device.created_at = now;
  device.expires_at = now + TOKEN_EXPIRY_S;
  device.last_seen = now;
  _devices.push_back(device);
  _pending.reset();
  ended = CodeEnd::used;
  _save_devices();
  logger()->info("Pairing successful: '{}' (id={}, expires in {}d)", log::safe(device.name),
                 device.device_id, static_cast<int>(TOKEN_EXPIRY_S / SECONDS_PER_DAY));
  return token;
}

bool PairingManager::validate_token(const std::string& token) {
  return device_for_token(token).has_value();
}

std::optional<std::string> PairingManager::device_for_token(const std::string& token) {
  std::lock_guard lock(_mutex);
  const double now = _clock();
  _prune(now);
  const std::string digest = sha256_hex(token);
  for (auto& device : _devices) {
    if (equal_in_constant_time(digest, device.token_sha256)) {
      device.last_seen = now;
      return device.device_id;
    }
  }
  return std::nullopt;
}

bool PairingManager::revoke_device(const std::string& device_id) {
  std::vector<RemovalListener> listeners;
  {
    std::lock_guard lock(_mutex);
    const auto removed = std::erase_if(
        _devices, [&](const TrustedDevice& device) { return device.device_id == device_id; });
    if (removed == 0) return false;
    _save_devices();
    logger()->info("Device revoked: {}", log::safe(device_id));
    listeners = _removal_listeners;
  }
  _notify_removed(listeners, {device_id}, false);
  return true;
}

int PairingManager::revoke_all() {
  std::vector<RemovalListener> listeners;
  int count = 0;
  {
    std::lock_guard lock(_mutex);
    count = static_cast<int>(_devices.size());
    _devices.clear();
    _save_devices();
    logger()->info("All {} device(s) revoked", count);
    listeners = _removal_listeners;
  }
  _notify_removed(listeners, {}, true);
  return count;
}

void PairingManager::reset() {
  std::vector<RemovalListener> listeners;
  std::vector<std::function<void(CodeEnd)>> end_listeners;
  {
    std::lock_guard lock(_mutex);
    if (_pending) end_listeners = _code_end_listeners;
    _pending.reset();
    _devices.clear();
    // The connected flag stays: the open session learns of the reset through
    // the removal listeners, ends, and frees the slot itself.
    _delete_devices_file();
    logger()->info("Pairing reset");
    listeners = _removal_listeners;
  }
  _notify_removed(listeners, {}, true);
  notify_all(end_listeners, CodeEnd::reset);
}

void PairingManager::on_code_generated(std::function<void(const PairingCode&)> callback) {
  std::lock_guard lock(_mutex);
  _code_listeners.push_back(std::move(callback));
}

void PairingManager::on_code_ended(std::function<void(CodeEnd)> callback) {
  std::lock_guard lock(_mutex);
  _code_end_listeners.push_back(std::move(callback));
}

void PairingManager::on_pairing_paused(std::function<void(const PairingPause&)> callback) {
  std::lock_guard lock(_mutex);
  _pause_listeners.push_back(std::move(callback));
}

void PairingManager::on_devices_removed(RemovalListener callback) {
  std::lock_guard lock(_mutex);
  _removal_listeners.push_back(std::move(callback));
}

void PairingManager::_notify_removed(const std::vector<RemovalListener>& listeners,
                                     const std::vector<std::string>& device_ids, bool all) {
  for (const auto& listener : listeners) {
    try {
      listener(device_ids, all);
    } catch (...) {
      // As with connection listeners: the others still hear of it.
    }
  }
}

std::optional<std::uint64_t> PairingManager::claim_connection(const std::string& device_id) {
  std::vector<std::function<void(bool)>> listeners;
  std::uint64_t claim = 0;
  {
    std::lock_guard lock(_mutex);
    if (_ws_connected) return std::nullopt;
    _ws_connected = true;
    claim = ++_last_claim;
    _current_claim = claim;
    _connected_device_id = device_id;
    listeners = _listeners;
  }
  _notify_connection(listeners, true);
  return claim;
}

std::optional<std::string> PairingManager::connected_device_name() {
  std::lock_guard lock(_mutex);
  if (!_ws_connected || _connected_device_id.empty()) return std::nullopt;
  for (const auto& device : _devices) {
    if (device.device_id == _connected_device_id) return device.name;
  }
  return std::nullopt;
}

void PairingManager::release_connection(std::uint64_t claim) {
  std::vector<std::function<void(bool)>> listeners;
  {
    std::lock_guard lock(_mutex);
    if (!_ws_connected || _current_claim != claim) return;
    _ws_connected = false;
    _current_claim = 0;
    listeners = _listeners;
  }
  _notify_connection(listeners, false);
}

void PairingManager::_notify_connection(const std::vector<std::function<void(bool)>>& listeners,
                                        bool connected) {
  for (const auto& listener : listeners) {
    try {
      listener(connected);
    } catch (...) {
      // A failing listener must not keep the others from hearing of the change.
    }
  }
}

std::vector<TrustedDevice> PairingManager::devices() {
  std::lock_guard lock(_mutex);
  _prune(_clock());
  return _devices;
}

bool PairingManager::is_paired() {
  std::lock_guard lock(_mutex);
  _prune(_clock());
  return !_devices.empty();
}

bool PairingManager::is_ws_connected() {
  std::lock_guard lock(_mutex);
  return _ws_connected;
}

void PairingManager::set_ws_connected(bool connected) {
  std::vector<std::function<void(bool)>> listeners;
  {
    std::lock_guard lock(_mutex);
    _ws_connected = connected;
    _current_claim = 0;
    listeners = _listeners;
  }
  _notify_connection(listeners, connected);
}

void PairingManager::on_connection_change(std::function<void(bool)> callback) {
  std::lock_guard lock(_mutex);
  _listeners.push_back(std::move(callback));
}

}  // namespace corvane::pairing
