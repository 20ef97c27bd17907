#pragma once
// Which ways text may cross between the phone's clipboard and the PC's: the
// "Allow clipboard" switches of the tray menu, kept in `settings.json` in
// the data folder under "clipboard":
//
//   {"clipboard": {"phone_to_pc": true, "pc_to_phone": false}}
//
// Phone to PC is on unless turned off; PC to phone is off unless turned on.
// Other members of the file are kept as they are when it is rewritten.
// Thread-safe: the tray thread switches, the event loop reads.
#include <filesystem>
#include <mutex>

namespace corvane::clipboard {

inline constexpr const char* SETTINGS_FILE = "settings.json";

struct Directions {
  bool phone_to_pc = true;
  bool pc_to_phone = false;
};

class ClipboardSettings {
 public:
  // Reads `file`; a missing file gives the defaults, an unreadable one the
  // defaults with a warning in the log.
  explicit ClipboardSettings(std::filesystem::path file);

  Directions directions() const;
  // Sets one way and saves the file at once. False (logged) when the file
  // cannot be written; the switch holds for this run all the same.
  bool set_phone_to_pc(bool on);
  bool set_pc_to_phone(bool on);

 private:
  bool _save(const Directions& directions);

  std::filesystem::path _file;
  mutable std::mutex _mutex;
  Directions _directions;
};

}  // namespace corvane::clipboard
