#include "receiver/platform/virtual/clipboard.hpp"

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "receiver/json.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/virtual/desktop.hpp"
#include "receiver/platform/virtual/journal.hpp"

namespace corvane::platform {
namespace {

// What the clipboard holds: the receiver's own text (`owner` "Corvane", with
// its `sensitive` flag), or another program's, which a password manager
// marks with `password_manager`.
struct Content {
  std::optional<std::string> text;
  bool sensitive = false;
  bool password_manager = false;
};

Json to_json(const Content& content) {
  Json out = Json::object();
  out["text"] = content.text ? Json(*content.text) : Json(nullptr);
  out["owner"] = "Corvane";
  out["sensitive"] = content.sensitive;
  return out;
}

// Throws std::runtime_error for a file that is not a clipboard.
Content from_json(const Json& value) {
  if (!value.is_object()) throw std::runtime_error("the clipboard file does not hold an object");
  Content content;
  const Json& text = value.value("text", Json(nullptr));
  if (text.is_string())
    content.text = text.get<std::string>();
  else if (!text.is_null())
    throw std::runtime_error("the clipboard file's text is not a text");
  content.sensitive = value.value("sensitive", false) == true;
  content.password_manager = value.value("password_manager", false) == true;
  return content;
}

class VirtualClipboard final : public Clipboard {
 public:
  VirtualClipboard(const std::string& journal_path, std::string file)
      : _journal(journal_path), _file(std::move(file)) {}

  std::string set_text(const std::string& text, bool sensitive) override {
    std::lock_guard lock(_mutex);
    Content content{text, sensitive, false};
    std::string error;
    if (_file.empty()) {
      _memory = content;
    } else {
      try {
        write_file_atomically(path_from_utf8(_file), to_json(content).dump(2) + "\n");
      } catch (const std::exception& e) {
        error = std::string("cannot write the clipboard file: ") + e.what();
      }
    }
    Json record{{"ts_ns", steady_clock_ns()}, {"call", "clipboard_set"}};
    record["text"] = text;
    record["sensitive"] = sensitive;
    record["set"] = error.empty();
    _journal.append(record);
    return error;
  }

  ClipboardRead read_text() override {
    std::lock_guard lock(_mutex);
    ClipboardRead read;
    try {
      Content content = _file.empty() ? _memory : _load();
      if (content.sensitive || content.password_manager) {
        read.kind = ClipboardRead::Kind::withheld;
      } else if (content.text && !content.text->empty()) {
        read.kind = ClipboardRead::Kind::text;
        read.text = *content.text;
      }
    } catch (const std::exception& e) {
      read.kind = ClipboardRead::Kind::failed;
      read.error = e.what();
    }
    static constexpr const char* NAMES[] = {"text", "empty", "withheld", "failed"};
    Json record{{"ts_ns", steady_clock_ns()}, {"call", "clipboard_read"}};
    record["status"] = NAMES[static_cast<int>(read.kind)];
    _journal.append(record);
    return read;
  }

 private:
  // A file that does not exist is an empty clipboard.
  Content _load() const {
    std::ifstream in(path_from_utf8(_file), std::ios::binary);
    if (!in) return {};
    std::ostringstream bytes;
    bytes << in.rdbuf();
    Json value = Json::parse(bytes.str(), nullptr, false);
    if (value.is_discarded()) throw std::runtime_error("the clipboard file is not valid JSON");
    return from_json(value);
  }

  std::mutex _mutex;
  VirtualJournal _journal;
  std::string _file;
  Content _memory;
};

}  // namespace

std::unique_ptr<Clipboard> make_virtual_clipboard(const std::string& journal_path,
                                                  const std::string& file) {
  return std::make_unique<VirtualClipboard>(journal_path, file);
}

}  // namespace corvane::platform
