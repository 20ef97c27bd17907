/*
 * Appends JSON records to a file, going quiet for good after a failed open or write.
 */
#include "receiver/platform/virtual/journal.hpp"

#include "receiver/log.hpp"
#include "receiver/platform/folders.hpp"

namespace corvane::platform {
namespace {

log::Logger logger() { return log::get("receiver.platform.virtual"); }

}  // namespace

VirtualJournal::VirtualJournal(const std::string& path) : _path(path) {
  if (path.empty()) return;
  _out.open(path_from_utf8(path), std::ios::out | std::ios::app | std::ios::binary);
  if (!_out.is_open()) {
    logger()->warn("Cannot open the virtual journal {}; nothing will be journalled",
                   log::safe(path));
  }
}

void VirtualJournal::append(const Json& record) {
  if (!_out.is_open()) return;
  // Compact output keeps a record on one line, and the replace handler substitutes invalid UTF-8
  // where dump would otherwise throw.
  _out << record.dump(-1, ' ', true, Json::error_handler_t::replace) << '\n';
  _out.flush();
  if (!_out) {
    logger()->warn("Writing the virtual journal {} failed; journalling stops", log::safe(_path));
    // Closing makes enabled() false and later appends return at once, so this warning comes once.
    _out.close();
  }
}

}  // namespace corvane::platform
