/*
 * Puts the pending code, the device store, the connection slot and the failure budget behind one
 * mutex. A call that changes something does its work under the lock, copies the listeners
 * concerned, releases the lock and then notifies them, so a listener can call back in without
 * deadlock. By the time a listener runs, another thread may already have changed the state again.
 * The parts do no locking themselves and rely on this class for it.
 */
#include "receiver/pairing/manager.hpp"

#include <sodium.h>

#include <chrono>
#include <stdexcept>

#include "receiver/log.hpp"
#include "receiver/pairing/pairing_log.hpp"
#include "receiver/sha256.hpp"

namespace fs = std::filesystem;

namespace corvane::pairing {
namespace {

constexpr double SECONDS_PER_DAY = 86400;

}  // namespace

double system_wall_clock() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

// The store is built from _data_dir, which must therefore stay declared before it. The lambda goes
// through the virtual _remove_devices_file when it is called, which first happens in reset(), long
// after construction, so an override takes effect.
PairingManager::PairingManager(fs::path data_dir, WallClock clock)
    : _data_dir(std::move(data_dir)),
      _clock(std::move(clock)),
      _store(_data_dir, [this](const fs::path& path) { _remove_devices_file(path); }) {
  // A negative result is the only failure; 1 means the library was already initialised. It comes
  // before the load, which may already need new ids when it migrates a session.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  std::lock_guard lock(_mutex);
  _store.load(_clock());
}

// A file that is already gone is no error for fs::remove. When it throws, DeviceStore writes an
// empty list instead.
void PairingManager::_remove_devices_file(const fs::path& path) { fs::remove(path); }

// Replacing a code that is still pending raises no end event; listeners learn of it through the
// new code. The code is copied under the lock because the stored one can change as soon as the
// lock is released.
PairingCode PairingManager::generate_code() {
  PairingCode code;
  Listeners<const PairingCode&>::Snapshot listeners;
  {
    std::lock_guard lock(_mutex);
    code = _code.generate(_clock());
    listeners = _code_listeners.snapshot();
  }
  Listeners<const PairingCode&>::notify(listeners, code);
  return code;
}

std::optional<PairingCode> PairingManager::pending_code() {
  std::lock_guard lock(_mutex);
  return _code.current();
}

bool PairingManager::expire_code() {
  Listeners<CodeEnd>::Snapshot listeners;
  {
    std::lock_guard lock(_mutex);
    if (!_code.expire(_clock())) return false;
    listeners = _code_end_listeners.snapshot();
  }
  Listeners<CodeEnd>::notify(listeners, CodeEnd::expired);
  return true;
}

std::optional<double> PairingManager::pause_left_s(const std::string& client_address) {
  std::lock_guard lock(_mutex);
  const double now = _clock();
  auto pause = _budget.pause_for(client_address, now);
  if (!pause) return std::nullopt;
  return pause->until - now;
}

// Order matters: the budget is asked first, then the code is checked, and only a failed check is
// charged to the budget. The returned token is the only time it leaves in plain form, since the
// store keeps just its digest.
std::optional<std::string> PairingManager::verify_code(const std::string& submitted_code,
                                                       const std::string& device_name,
                                                       const std::string& client_address) {
  std::optional<CodeEnd> ended;
  std::optional<PairingPause> paused;
  Listeners<CodeEnd>::Snapshot end_listeners;
  Listeners<const PairingPause&>::Snapshot pause_listeners;
  std::optional<std::string> token;
  {
    std::lock_guard lock(_mutex);
    const double now = _clock();
    // The budget is spent: the code is not looked at, so nothing is counted
    // or logged beyond the one warning that started the pause.
    if (_budget.pause_for(client_address, now)) return std::nullopt;
    // `ended` can be set on failure as well as on success: a match reports used, while a late or
    // last wrong attempt reports expired or burnt. That is why it is handled after both branches.
    if (_code.check(submitted_code, now, ended)) {
      token = _trust_new_device(device_name, now);
    } else {
      // Every failed check counts, including one made while no code is pending or after the code
      // ran out.
      paused = _budget.count_failure(client_address, now);
      if (paused) _log_pause(*paused);
    }
    if (ended) end_listeners = _code_end_listeners.snapshot();
    if (paused) pause_listeners = _pause_listeners.snapshot();
  }
  // One wrong attempt can both burn the code and start a pause; listeners then hear of the code's
  // end first.
  if (ended) Listeners<CodeEnd>::notify(end_listeners, *ended);
  if (paused) Listeners<const PairingPause&>::notify(pause_listeners, *paused);
  return token;
}

std::string PairingManager::_trust_new_device(const std::string& device_name, double now) {
  std::string token = new_token();
  TrustedDevice device;
  device.device_id = new_device_id();
  device.token_sha256 = sha256_hex(token);
  device.name = device_name;
  device.created_at = now;
  device.expires_at = now + TOKEN_EXPIRY_S;
  device.last_seen = now;
  _store.add(device);
  // The log shows whole days: 2592000 s / 86400 = 30.
  pairing_logger()->info("Pairing successful: '{}' (id={}, expires in {}d)", log::safe(device.name),
                         device.device_id, static_cast<int>(TOKEN_EXPIRY_S / SECONDS_PER_DAY));
  return token;
}

void PairingManager::_log_pause(const PairingPause& paused) {
  // An empty address marks the pause that holds for everyone, which has a limit of its own;
  // otherwise the limit per client is the one to report.
  if (paused.client_address.empty()) {
    pairing_logger()->warn("Pairing paused until {}: {} failed confirmations within {}s",
                           local_clock_time(paused.until), MAX_FAILED_CONFIRMATIONS,
                           static_cast<int>(FAILED_CONFIRMATION_WINDOW_S));
  } else {
    pairing_logger()->warn("Pairing paused for {} until {}: {} failed confirmations within {}s",
                           log::safe(paused.client_address), local_clock_time(paused.until),
                           MAX_FAILED_CONFIRMATIONS_PER_CLIENT,
                           static_cast<int>(FAILED_CONFIRMATION_WINDOW_S));
  }
}

bool PairingManager::validate_token(const std::string& token) {
  return device_for_token(token).has_value();
}

std::optional<std::string> PairingManager::device_for_token(const std::string& token) {
  std::lock_guard lock(_mutex);
  const double now = _clock();
  // Must come before the lookup, which does not look at expiry: otherwise an expired device could
  // still be accepted.
  _store.prune(now);
  TrustedDevice* device = _store.find_by_token_digest(sha256_hex(token));
  if (device == nullptr) return std::nullopt;
  // Changed in memory only; it reaches the disk with the next save made for another reason.
  device->last_seen = now;
  return device->device_id;
}

// An unknown id returns false and tells no listener.
bool PairingManager::revoke_device(const std::string& device_id) {
  RemovalListeners::Snapshot listeners;
  {
    std::lock_guard lock(_mutex);
    if (_store.remove(device_id) == 0) return false;
    pairing_logger()->info("Device revoked: {}", log::safe(device_id));
    listeners = _removal_listeners.snapshot();
  }
  RemovalListeners::notify(listeners, std::vector<std::string>{device_id}, false);
  return true;
}

int PairingManager::revoke_all() {
  RemovalListeners::Snapshot listeners;
  int count = 0;
  {
    std::lock_guard lock(_mutex);
    // Counted before the list is emptied, without pruning, so devices that have expired but are
    // still listed are included.
    count = static_cast<int>(_store.list().size());
    _store.clear();
    pairing_logger()->info("All {} device(s) revoked", count);
    listeners = _removal_listeners.snapshot();
  }
  // The id list is empty here, so listeners must go by the flag to know that every device is gone.
  RemovalListeners::notify(listeners, std::vector<std::string>{}, true);
  return count;
}

// Unlike revoke_all, this also drops the pending code and deletes the device file.
void PairingManager::reset() {
  RemovalListeners::Snapshot listeners;
  Listeners<CodeEnd>::Snapshot end_listeners;
  {
    std::lock_guard lock(_mutex);
    // Without a pending code the snapshot stays empty, and the notification at the end reaches
    // nobody.
    if (_code.discard()) end_listeners = _code_end_listeners.snapshot();
    // The connection slot stays: the open session learns of the reset
    // through the removal listeners, ends, and frees the slot itself.
    _store.clear_and_delete_file();
    pairing_logger()->info("Pairing reset");
    listeners = _removal_listeners.snapshot();
  }
  RemovalListeners::notify(listeners, std::vector<std::string>{}, true);
  Listeners<CodeEnd>::notify(end_listeners, CodeEnd::reset);
}

// A listener hears only of codes made after it was added; for one already pending, ask
// pending_code(). Callbacks run on the thread that made the code.
void PairingManager::on_code_generated(std::function<void(const PairingCode&)> callback) {
  std::lock_guard lock(_mutex);
  _code_listeners.add(std::move(callback));
}

void PairingManager::on_code_ended(std::function<void(CodeEnd)> callback) {
  std::lock_guard lock(_mutex);
  _code_end_listeners.add(std::move(callback));
}

void PairingManager::on_pairing_paused(std::function<void(const PairingPause&)> callback) {
  std::lock_guard lock(_mutex);
  _pause_listeners.add(std::move(callback));
}

void PairingManager::on_devices_removed(RemovalListener callback) {
  std::lock_guard lock(_mutex);
  _removal_listeners.add(std::move(callback));
}

// Checking and claiming happen under one lock, so two controllers arriving together cannot both
// get the slot. A refused claim tells no listener.
std::optional<std::uint64_t> PairingManager::claim_connection(const std::string& device_id) {
  Listeners<bool>::Snapshot listeners;
  std::optional<std::uint64_t> claim;
  {
    std::lock_guard lock(_mutex);
    claim = _slot.claim(device_id);
    if (!claim) return std::nullopt;
    listeners = _connection_listeners.snapshot();
  }
  Listeners<bool>::notify(listeners, true);
  return claim;
}

std::optional<std::string> PairingManager::connected_device_name() {
  std::lock_guard lock(_mutex);
  if (_slot.device_id().empty()) return std::nullopt;
  // Looked up afresh on each call, so a device revoked while its session is still open has no name
  // here.
  return _store.name_of(_slot.device_id());
}

// The claim number protects a newer session: if A's claim was replaced by B's, a late release from
// A changes nothing and tells nobody.
void PairingManager::release_connection(std::uint64_t claim) {
  Listeners<bool>::Snapshot listeners;
  {
    std::lock_guard lock(_mutex);
    if (!_slot.release(claim)) return;
    listeners = _connection_listeners.snapshot();
  }
  Listeners<bool>::notify(listeners, false);
}

// Prunes first, so asking for the list can also rewrite the device file.
std::vector<TrustedDevice> PairingManager::devices() {
  std::lock_guard lock(_mutex);
  _store.prune(_clock());
  return _store.list();
}

bool PairingManager::is_paired() {
  std::lock_guard lock(_mutex);
  _store.prune(_clock());
  return !_store.list().empty();
}

bool PairingManager::is_ws_connected() {
  std::lock_guard lock(_mutex);
  return _slot.connected();
}

// Sets the state without a claim, and tells the listeners even when the value is the same as
// before.
void PairingManager::set_ws_connected(bool connected) {
  Listeners<bool>::Snapshot listeners;
  {
    std::lock_guard lock(_mutex);
    _slot.force(connected);
    listeners = _connection_listeners.snapshot();
  }
  Listeners<bool>::notify(listeners, connected);
}

void PairingManager::on_connection_change(std::function<void(bool)> callback) {
  std::lock_guard lock(_mutex);
  _connection_listeners.add(std::move(callback));
}

}  // namespace corvane::pairing
