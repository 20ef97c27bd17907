// The X11 clipboard against Xvfb: the receiver as the CLIPBOARD owner read
// by xclip (2 MB by INCR, the targets it offers, Latin-1 for STRING, the
// secret's marker, PRIMARY untouched, the text kept until another program
// takes the selection), and as the requester of other programs' selections:
// a test client that hands 2 MB over by INCR, one marked by a password
// manager, one that offers Latin-1 only and one that never answers.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "receiver/platform/input.hpp"
#include "receiver/platform/x11/clipboard.hpp"
#include "tests/support/e2e.hpp"
#include "tests/support/ws_client.hpp"
#include "tests/x11/x11_fixture.hpp"
#include "tests/x11/x_server.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane::testing::x11 {
namespace {

using platform::ClipboardRead;
using platform::x11::make_x11_clipboard;
using platform::x11::X11ClipboardOptions;
using namespace std::chrono_literals;

// Text of `size` bytes with characters of one, two and three bytes.
std::string sample_text(std::size_t size) {
  const std::string unit = "abc\xc3\xa9\xe2\x82\xac\n";  // abcé€ and a line break
  std::string text;
  while (text.size() + unit.size() <= size) text += unit;
  text.append(size - text.size(), 'x');
  return text;
}

std::string xclip_out(const std::string& display, const std::string& target,
                      const std::string& selection = "clipboard") {
  return run_tool(display, CORVANE_XCLIP, {"-selection", selection, "-o", "-t", target});
}

// Another program copies `text` (xclip stays in the background serving it).
void xclip_in(const std::string& display, const TempDir& dir, const std::string& text) {
  const auto file = dir.path() / "in.txt";
  std::ofstream(file, std::ios::binary) << text;
  run_tool(display, CORVANE_XCLIP,
           {"-selection", "clipboard", "-i", "-t", "UTF8_STRING", file.string()});
}

// A program of our own making that owns CLIPBOARD and offers the targets
// given (name to value), each typed as itself except the text types; values
// longer than `piece` go by INCR. A silent owner never answers.
class TestOwner {
 public:
  TestOwner(std::map<std::string, std::string> targets, std::size_t piece, bool silent = false)
      : _targets(std::move(targets)), _piece(piece), _silent(silent) {
    _display = XOpenDisplay(nullptr);
    _window = XCreateSimpleWindow(_display, DefaultRootWindow(_display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(_display, atom("CLIPBOARD"), _window, CurrentTime);
    XSync(_display, False);
    _thread = std::thread([this] { _run(); });
  }
  ~TestOwner() {
    _stop = true;
    _thread.join();
    XCloseDisplay(_display);
  }
  bool served_by_incr() const { return _incr_pieces > 0; }

 private:
  Atom atom(const char* name) { return XInternAtom(_display, name, False); }

  void _run() {
    while (!_stop) {
      while (XPending(_display) > 0) {
        XEvent e;
        XNextEvent(_display, &e);
        if (e.type == SelectionRequest && !_silent) _answer(e.xselectionrequest);
        if (e.type == PropertyNotify && e.xproperty.state == PropertyDelete) _next(e.xproperty);
      }
      pollfd fd{ConnectionNumber(_display), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  void _answer(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{SelectionNotify, 0,        True, _display, r.requestor,
                          r.selection,     r.target, None, r.time};
    char* name = XGetAtomName(_display, r.target);
    const std::string target = name;
    XFree(name);
    if (target == "TARGETS") {
      std::vector<Atom> atoms{atom("TARGETS")};
      for (const auto& [t, value] : _targets) atoms.push_back(atom(t.c_str()));
      XChangeProperty(_display, r.requestor, r.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()),
                      static_cast<int>(atoms.size()));
      reply.property = r.property;
    } else if (auto it = _targets.find(target); it != _targets.end()) {
      _value = it->second;
      _type = target == "STRING" ? XA_STRING : r.target;
      if (_value.size() > _piece) {
        XSelectInput(_display, r.requestor, PropertyChangeMask);
        long size = static_cast<long>(_value.size());
        XChangeProperty(_display, r.requestor, r.property, atom("INCR"), 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&size), 1);
        _offset = 0;
        _requestor = r.requestor;
        _property = r.property;
      } else {
        XChangeProperty(_display, r.requestor, r.property, _type, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(_value.data()),
                        static_cast<int>(_value.size()));
      }
      reply.property = r.property;
    }
    XSendEvent(_display, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(_display);
  }

  void _next(const XPropertyEvent& e) {
    if (e.window != _requestor || e.atom != _property) return;
    const std::size_t n = std::min(_piece, _value.size() - _offset);
    XChangeProperty(_display, _requestor, _property, _type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(_value.data() + _offset),
                    static_cast<int>(n));
    XFlush(_display);
    _offset += n;
    ++_incr_pieces;
    if (n == 0) _requestor = None;
  }

  std::map<std::string, std::string> _targets;
  std::size_t _piece;
  bool _silent;
  Display* _display = nullptr;
  Window _window = None;
  std::thread _thread;
  std::atomic<bool> _stop{false};
  std::string _value;
  Atom _type = None;
  std::size_t _offset = 0;
  Window _requestor = None;
  Atom _property = None;
  std::atomic<int> _incr_pieces{0};
};

class X11Clipboard : public XvfbTest {};

TEST_F(X11Clipboard, TwoMegabytesReachAnotherProgramByIncrAndStayUntilItTakesTheSelection) {
  auto clipboard = make_x11_clipboard();
  const std::string text = sample_text(2 * 1024 * 1024);
  ASSERT_EQ(clipboard->set_text(text, false), "");
  EXPECT_EQ(xclip_out(display(), "UTF8_STRING"), text);
  // The default piece is 64 KiB: a text this long went in pieces, and it
  // is still offered after the transfer.
  EXPECT_EQ(xclip_out(display(), "text/plain;charset=utf-8"), text);
  EXPECT_EQ(xclip_out(display(), "TARGETS"),
            "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nTEXT\nSTRING\n"
            "Corvane.Clipboard\n");
  EXPECT_EQ(xclip_out(display(), "Corvane.Clipboard"), "normal");
  EXPECT_EQ(xclip_out(display(), "STRING", "primary"), "") << "PRIMARY is not ours";
  ClipboardRead own = clipboard->read_text();
  EXPECT_EQ(own.kind, ClipboardRead::Kind::text);
  EXPECT_EQ(own.text.size(), text.size());

  TempDir dir;
  xclip_in(display(), dir, "taken over");
  ClipboardRead read = clipboard->read_text();
  EXPECT_EQ(read.kind, ClipboardRead::Kind::text);
  EXPECT_EQ(read.text, "taken over");
}

TEST_F(X11Clipboard, StringIsLatin1AndCharactersBeyondItBecomeQuestionMarks) {
  auto clipboard = make_x11_clipboard();
  ASSERT_EQ(clipboard->set_text("caf\xc3\xa9 \xe2\x9c\x93", false), "");
  EXPECT_EQ(xclip_out(display(), "STRING"), "caf\xe9 ?");
  EXPECT_EQ(xclip_out(display(), "UTF8_STRING"), "caf\xc3\xa9 \xe2\x9c\x93");
}

TEST_F(X11Clipboard, ASecretCarriesThePasswordManagersMarkerAndIsNeverReadBack) {
  auto clipboard = make_x11_clipboard();
  ASSERT_EQ(clipboard->set_text("hunter2", true), "");
  EXPECT_EQ(xclip_out(display(), "x-kde-passwordManagerHint"), "secret");
  EXPECT_EQ(xclip_out(display(), "Corvane.Clipboard"), "sensitive");
  // Pasting it still works: only reading it back is refused.
  EXPECT_EQ(xclip_out(display(), "UTF8_STRING"), "hunter2");
  EXPECT_EQ(clipboard->read_text().kind, ClipboardRead::Kind::withheld);
  auto another_receiver = make_x11_clipboard();
  EXPECT_EQ(another_receiver->read_text().kind, ClipboardRead::Kind::withheld);
}

TEST_F(X11Clipboard, OtherProgramsSelectionsAreReadAsTheyOfferThem) {
  const std::string big = sample_text(2 * 1024 * 1024);
  struct Case {
    const char* what;
    std::map<std::string, std::string> targets;
    ClipboardRead::Kind kind;
    std::string text;
    bool incr = false;
  } cases[] = {
      {"2 MB by INCR", {{"UTF8_STRING", big}}, ClipboardRead::Kind::text, big, true},
      {"a password manager's copy",
       {{"UTF8_STRING", "s3cret"}, {"x-kde-passwordManagerHint", "secret"}},
       ClipboardRead::Kind::withheld,
       ""},
      {"a hint that is not secret",
       {{"UTF8_STRING", "plain"}, {"x-kde-passwordManagerHint", "none"}},
       ClipboardRead::Kind::text,
       "plain"},
      {"Latin-1 only", {{"STRING", "na\xefve"}}, ClipboardRead::Kind::text, "na\xc3\xafve"},
      {"a picture only", {{"image/png", "\x89PNG"}}, ClipboardRead::Kind::empty, ""},
  };
  auto clipboard = make_x11_clipboard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestOwner owner(c.targets, 4096);
    ClipboardRead read = clipboard->read_text();
    EXPECT_EQ(read.kind, c.kind) << read.error;
    EXPECT_TRUE(read.text == c.text) << read.text.size() << " bytes read";
    EXPECT_EQ(owner.served_by_incr(), c.incr);
  }
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersFailsTheReadInTime) {
  X11ClipboardOptions options;
  options.reply_timeout = 300ms;
  auto clipboard = make_x11_clipboard(options);
  TestOwner owner({{"UTF8_STRING", "never"}}, 4096, /*silent=*/true);
  const auto start = std::chrono::steady_clock::now();
  ClipboardRead read = clipboard->read_text();
  EXPECT_EQ(read.kind, ClipboardRead::Kind::failed);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // And the clipboard still works afterwards.
  ASSERT_EQ(clipboard->set_text("after", false), "");
  EXPECT_EQ(xclip_out(display(), "UTF8_STRING"), "after");
}

// The receiver on the X display, as a phone uses it: the text is on the
// clipboard when Ctrl+V reaches the focused client, and the PC's text comes
// back once PC to phone is allowed.
TEST_F(X11Clipboard, ThePhonesTextIsPastedIntoAnXClientAndThePcsComesBack) {
  TempDir data_root;
  std::filesystem::create_directories(data_root.path() / "Corvane");
  std::ofstream(data_root.path() / "Corvane" / "settings.json")
      << R"({"clipboard": {"pc_to_phone": true}})";
  ProcessOptions options;
  options.env["CORVANE_PLATFORM"] = "x11";
  options.env["DISPLAY"] = display();
  options.data_root = data_root.path();
  ReceiverProcess receiver(options);
  HttpClient http(receiver.port());
  WsClient ws;
  ASSERT_TRUE(ws.connect(receiver.port(), "/ws/control?token=" + pair_device(http)));
  Recorder recorder(display());

  ws.send_json({{"t", "clipboard_set"}, {"text", "from the phone \xe2\x9c\x93"}, {"paste", true}});
  std::optional<Json> ack = ws.read_json();
  ASSERT_TRUE(ack) << receiver.stderr_text();
  EXPECT_EQ(ack->at("t"), "clipboard_set_ack");
  EXPECT_EQ(xclip_out(display(), "UTF8_STRING"), "from the phone \xe2\x9c\x93");
  const std::vector<std::string> keys = recorder.wait_lines(2);
  ASSERT_GE(keys.size(), 2U);
  EXPECT_EQ(keys[0], "key Control_L");
  EXPECT_NE(keys[1].find('v'), std::string::npos) << keys[1];

  TempDir dir;
  xclip_in(display(), dir, "from the PC");
  ws.send_json({{"t", "clipboard_get"}});
  EXPECT_EQ(ws.read_json().value_or(Json()), (Json{{"t", "clipboard"}, {"text", "from the PC"}}));
}

}  // namespace
}  // namespace corvane::testing::x11
