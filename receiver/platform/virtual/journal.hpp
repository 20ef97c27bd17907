#pragma once
// The virtual desktop's journal: one JSON object per line, appended to a file
// and flushed line by line, so a reader sees every call as soon as it returns.
#include <fstream>
#include <string>

#include "receiver/json.hpp"

namespace corvane::platform {

class VirtualJournal {
 public:
  // An empty path journals nothing. A file that cannot be opened is logged
  // once and the journal stays off.
  explicit VirtualJournal(const std::string& path);

  bool enabled() const { return _out.is_open(); }

  // Writes the record as one line of pure ASCII. Not synchronised: the owner
  // serialises calls.
  void append(const Json& record);

 private:
  std::string _path;
  std::ofstream _out;
};

}  // namespace corvane::platform
