// The Windows clipboard as other programs see it: the receiver's text with
// its own format, a secret with the formats that keep it out of history and
// cloud sync, other programs' copies withheld when a password manager marked
// them, and a clipboard another program holds for a moment or too long.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/input/sendinput_driver.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/win32/clipboard.hpp"
#include "receiver/platform/win32/wide_text.hpp"
#include "tests/windows/platform/edit_window.hpp"
#include "tests/windows/platform/wide.hpp"

namespace corvane::testing {
namespace {

using platform::ClipboardRead;
using namespace std::chrono_literals;

UINT format(const wchar_t* name) { return ::RegisterClipboardFormatW(name); }

// A program of the test's own: a message-only window that opens the
// clipboard, on the thread that makes it.
class OtherProgram {
 public:
  OtherProgram()
      : _hwnd(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                ::GetModuleHandleW(nullptr), nullptr)) {}
  ~OtherProgram() { ::DestroyWindow(_hwnd); }

  // Copies `text` with the DWORD formats given (name, value).
  void copy(const std::wstring& text,
            const std::vector<std::pair<const wchar_t*, DWORD>>& markers) const {
    ASSERT_TRUE(::OpenClipboard(_hwnd));
    ::EmptyClipboard();
    put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    for (const auto& [name, value] : markers) put(format(name), &value, sizeof value);
    ::CloseClipboard();
  }

  // Opens the clipboard, says so, and keeps it open for `hold`.
  void hold(std::chrono::milliseconds hold, std::atomic<bool>& opened) const {
    ASSERT_TRUE(::OpenClipboard(_hwnd));
    opened = true;
    std::this_thread::sleep_for(hold);
    ::CloseClipboard();
  }

 private:
  static void put(UINT f, const void* data, std::size_t size) {
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(::GlobalLock(memory), data, size);
    ::GlobalUnlock(memory);
    ::SetClipboardData(f, memory);
  }
  HWND _hwnd;
};

// What the clipboard holds in `f`, read as any program would.
std::optional<std::string> clipboard_bytes(UINT f) {
  if (!::OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::string> out;
  if (HANDLE h = ::GetClipboardData(f)) {
    const char* data = static_cast<const char*>(::GlobalLock(h));
    out = std::string(data, ::GlobalSize(h));
    ::GlobalUnlock(h);
  }
  ::CloseClipboard();
  return out;
}

std::optional<DWORD> clipboard_dword(const wchar_t* name) {
  auto bytes = clipboard_bytes(format(name));
  if (!bytes || bytes->size() < sizeof(DWORD)) return std::nullopt;
  DWORD value = 0;
  std::memcpy(&value, bytes->data(), sizeof value);
  return value;
}

std::string clipboard_text() {
  auto bytes = clipboard_bytes(CF_UNICODETEXT);
  if (!bytes) return {};
  return narrow(reinterpret_cast<const wchar_t*>(bytes->c_str()));
}

TEST(ClipboardTest, TheReceiversTextIsUnicodeTextMarkedAsItsOwn) {
  auto clipboard = platform::win32::make_clipboard();
  const std::string text = "h\xC3\xA9llo \xF0\x9F\x98\x80\r\nline two";
  ASSERT_EQ(clipboard->set_text(text, false), "");
  EXPECT_EQ(clipboard_text(), text);
  EXPECT_EQ(clipboard_bytes(format(L"Corvane.Clipboard")).value_or("").substr(0, 6), "normal");
  EXPECT_FALSE(clipboard_bytes(format(L"ExcludeClipboardContentFromMonitorProcessing")));
  ClipboardRead read = clipboard->read_text();
  EXPECT_EQ(read.kind, ClipboardRead::Kind::text);
  EXPECT_EQ(read.text, text);
}

TEST(ClipboardTest, ASecretIsKeptOutOfHistoryAndCloudAndNeverReadBack) {
  auto clipboard = platform::win32::make_clipboard();
  ASSERT_EQ(clipboard->set_text("hunter2", true), "");
  EXPECT_EQ(clipboard_text(), "hunter2") << "it still pastes";
  EXPECT_TRUE(clipboard_bytes(format(L"ExcludeClipboardContentFromMonitorProcessing")));
  EXPECT_EQ(clipboard_dword(L"CanIncludeInClipboardHistory"), DWORD{0});
  EXPECT_EQ(clipboard_dword(L"CanUploadToCloudClipboard"), DWORD{0});
  EXPECT_EQ(clipboard->read_text().kind, ClipboardRead::Kind::withheld);
}

TEST(ClipboardTest, OtherProgramsCopiesAreWithheldWhenAPasswordManagerMarkedThem) {
  struct Case {
    const char* what;
    std::vector<std::pair<const wchar_t*, DWORD>> markers;
    ClipboardRead::Kind kind;
  } cases[] = {
      {"no marker", {}, ClipboardRead::Kind::text},
      {"excluded from monitors",
       {{L"ExcludeClipboardContentFromMonitorProcessing", 0}},
       ClipboardRead::Kind::withheld},
      {"not for history", {{L"CanIncludeInClipboardHistory", 0}}, ClipboardRead::Kind::withheld},
      {"not for the cloud", {{L"CanUploadToCloudClipboard", 0}}, ClipboardRead::Kind::withheld},
      {"history allowed", {{L"CanIncludeInClipboardHistory", 1}}, ClipboardRead::Kind::text},
  };
  auto clipboard = platform::win32::make_clipboard();
  OtherProgram other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    other.copy(L"copied \u00e9", c.markers);
    ClipboardRead read = clipboard->read_text();
    EXPECT_EQ(read.kind, c.kind) << read.error;
    EXPECT_EQ(read.text, c.kind == ClipboardRead::Kind::text ? "copied \xC3\xA9" : "");
  }
}

// What the receiver does for a paste: the text on the clipboard, then
// Ctrl+V through the direct driver, into a real edit control.
TEST(ClipboardTest, CtrlVAfterTheTextIsOnTheClipboardPastesItIntoAnEditControl) {
  EditWindow window;
  ASSERT_TRUE(window.ready());
  auto clipboard = platform::win32::make_clipboard();
  const std::string text = "pasted \xC3\xA9\xE2\x82\xAC \xF0\x9F\x98\x80";
  ASSERT_EQ(clipboard->set_text(text, true), "");
  input::SendInputDriver driver{platform::bind_input_api()};
  driver.key_combo({"ctrl", "v"});
  EXPECT_EQ(narrow(window.wait_for_text(widen(text), std::chrono::seconds(5))), text);
}

TEST(ClipboardTest, AClipboardHeldForAMomentIsWaitedForAndOneHeldTooLongIsReported) {
  auto clipboard = platform::win32::make_clipboard();
  for (auto [hold, ok] : {std::pair{20ms, true}, std::pair{600ms, false}}) {
    SCOPED_TRACE(hold.count());
    std::atomic<bool> opened{false};
    std::thread holder([hold = hold, &opened] { OtherProgram().hold(hold, opened); });
    while (!opened) std::this_thread::yield();
    const std::string error = clipboard->set_text("while held", false);
    holder.join();
    if (ok) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error.find("another program holds the clipboard"), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
