/*
 * Offers text on the X11 CLIPBOARD selection and reads what other programs put there, all from one
 * thread with its own connection and hidden window. The public calls wrap their work in a job,
 * queue it, wake the thread through a pipe and wait for the result. The thread alternates between
 * jobs, X events and stale transfers; a job that waits for an answer keeps handling other events
 * meanwhile. The owned text and the outgoing transfers belong to that thread and take no lock,
 * while the mutex covers the job queue and the two stop flags.
 */
#include "receiver/platform/x11/clipboard.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receiver/log.hpp"
#include "receiver/platform/input.hpp"
#include "receiver/platform/thread_name.hpp"
#include "receiver/platform/x11/connection.hpp"
#include "receiver/platform/x11/errors.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace corvane::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

log::Logger logger() { return log::get("receiver.platform.x11.clipboard"); }

// An INCR transfer to a requestor that has not answered for this long is
// given up.
constexpr std::chrono::seconds STALE_TRANSFER{10};
// A target offered beside the text to mark it as a secret. _targets() lists it for sensitive text,
// and _read() looks for it before asking for any text.
constexpr const char* PASSWORD_HINT = "x-kde-passwordManagerHint";
constexpr const char* TEXT_PLAIN_UTF8 = "text/plain;charset=utf-8";

// A Latin-1 byte is its own code point, so from 0x80 up it takes two UTF-8 bytes: 0xE9 gives 0xC0
// | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(const std::string& latin1) {
  std::string out;
  out.reserve(latin1.size());
  // Unsigned, because with a signed char the bytes from 0x80 up would be negative and take the
  // ASCII branch.
  for (unsigned char c : latin1) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Characters beyond Latin-1 (and ill-formed bytes) become '?'.
std::string utf8_to_latin1(const std::string& utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte's top bits give the length: 110 is two bytes, 1110 three, 11110 four. A stray
    // continuation byte or an impossible lead counts as length 1 and becomes '?' below.
    std::size_t length = c < 0x80         ? 1
                         : (c >> 5) == 6  ? 2
                         : (c >> 4) == 14 ? 3
                         : (c >> 3) == 30 ? 4
                                          : 1;
    if (length == 1) {
      out += c < 0x80 ? static_cast<char>(c) : '?';
      ++i;
      continue;
    }
    // A character cut off by the end of the text gives one '?' for all that is left of it.
    if (i + length > utf8.size()) {
      out += '?';
      break;
    }
    // The mask keeps the lead byte's share of the code point. For 0xC3 0xA9 the length is 2 and
    // the mask 0x1F, which leaves 3; then (3 << 6) | 0x29 = 0xE9.
    unsigned code = c & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    // One '?' per character, not per byte: the euro sign, three bytes and code 0x20AC, becomes a
    // single '?'.
    out += code <= 0xFF ? static_cast<char>(code) : '?';
    i += length;
  }
  return out;
}

// The server's numbers for the names used here, asked for once per connection so that later
// comparisons are plain integer ones.
struct Atoms {
  Atom clipboard, targets, timestamp, utf8_string, text_plain, text, string, incr, atom_type,
      integer, password_hint, own, property, time_property, multiple;
};

Atoms intern_atoms(Display* d) {
  Atoms a{};
  a.clipboard = XInternAtom(d, "CLIPBOARD", False);
  a.targets = XInternAtom(d, "TARGETS", False);
  a.timestamp = XInternAtom(d, "TIMESTAMP", False);
  a.utf8_string = XInternAtom(d, "UTF8_STRING", False);
  a.text_plain = XInternAtom(d, TEXT_PLAIN_UTF8, False);
  a.text = XInternAtom(d, "TEXT", False);
  // XA_STRING, XA_ATOM and XA_INTEGER are predefined in the protocol, so they need no question to
  // the server.
  a.string = XA_STRING;
  a.incr = XInternAtom(d, "INCR", False);
  a.atom_type = XA_ATOM;
  a.integer = XA_INTEGER;
  a.password_hint = XInternAtom(d, PASSWORD_HINT, False);
  a.own = XInternAtom(d, CLIPBOARD_OWN_FORMAT, False);
  // Where other programs put their answers on our window. The time property is a separate one, so
  // that asking for the time is never taken for a piece of clipboard text.
  a.property = XInternAtom(d, "CORVANE_SELECTION", False);
  a.time_property = XInternAtom(d, "CORVANE_TIME", False);
  a.multiple = XInternAtom(d, "MULTIPLE", False);
  return a;
}

// A property as read: its type and format, and its items (bytes for format
// 8, one unsigned long per item for format 32).
struct Property {
  Atom type = None;
  int format = 0;
  // Items of format 16 land here too, as two raw bytes each.
  std::string bytes;
  std::vector<unsigned long> items;
};

// Gives nullopt only when the call itself fails. A property that does not exist comes back with
// type None and no content, so callers must look at the type or the bytes.
std::optional<Property> read_property(Display* d, Window w, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The whole property in one reply, deleted as it is read (which an INCR
  // owner takes as the go-ahead for its next piece).
  if (XGetWindowProperty(d, w, property, 0, 0x1FFFFFFF, True, AnyPropertyType, &type, &format,
                         &count, &after, &data) != Success) {
    return std::nullopt;
  }
  Property out;
  out.type = type;
  out.format = format;
  if (data != nullptr) {
    if (format == 8) {
      out.bytes.assign(reinterpret_cast<const char*>(data), count);
    } else if (format == 32) {
      // Xlib hands out format 32 items as longs, which take eight bytes each on 64-bit Linux, so
      // they must not be read as 32-bit integers.
      const auto* longs = reinterpret_cast<const unsigned long*>(data);
      out.items.assign(longs, longs + count);
    } else if (format == 16) {
      out.bytes.assign(reinterpret_cast<const char*>(data), count * 2);
    }
    // Xlib allocated the buffer, so it goes back through XFree, after the content has been copied
    // out.
    XFree(data);
  }
  return out;
}

// The X connection is used by the constructor until the thread starts, by the thread while it
// runs, and by the destructor after the join, so never by two at once.
class X11Clipboard final : public Clipboard {
 public:
  explicit X11Clipboard(X11ClipboardOptions options) : _options(options), _display(open_display()) {
    Display* d = _display.get();
    _atoms = intern_atoms(d);
    XSetWindowAttributes attributes{};
    // Both _server_time() and the reading of INCR pieces wait for property changes on this window;
    // without the mask they would run into their timeouts.
    attributes.event_mask = PropertyChangeMask;
    // The window is never mapped. It exists to own the selection and to receive properties.
    _window = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
    XStoreName(d, _window, "Corvane clipboard");
    XFlush(d);
    if (::pipe(_wake) != 0) throw PlatformError("cannot make the clipboard thread's wake-up pipe");
    // Started last, since the thread uses the atoms, the window and the pipe from its first turn.
    _thread = std::thread([this] {
      set_current_thread_name("x11 clipboard");
      _run();
    });
  }

  // The flag is set before the poke, so the woken thread finds it. A job already running is
  // finished first; the pipe and the window may go only after the join.
  ~X11Clipboard() override {
    {
      std::lock_guard lock(_mutex);
      _closing = true;
    }
    _poke();
    _thread.join();
    ::close(_wake[0]);
    ::close(_wake[1]);
    // Destroying the window also gives up the selection if it is still held, so the offered text
    // ends with this object.
    if (!display_lost()) XDestroyWindow(_display.get(), _window);
  }

  // The thread captured `this`, so the object must stay where it was made.
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  // Returns an empty string on success, otherwise the reason. The job may borrow `text` by
  // reference because _on_thread() waits for the job to finish.
  std::string set_text(const std::string& text, bool sensitive) override {
    std::optional<std::string> error =
        _on_thread<std::string>([&] { return _own(text, sensitive); });
    return error.value_or("the X display is gone");
  }

  ClipboardRead read_text() override {
    std::optional<ClipboardRead> read = _on_thread<ClipboardRead>([this] { return _read(); });
    if (!read) return {ClipboardRead::Kind::failed, {}, "the X display is gone"};
    return *read;
  }

 private:
  // What the window offers now. The texts are shared, so a transfer under way keeps its data when
  // new text replaces this or another program takes the clipboard.
  struct Owned {
    std::shared_ptr<const std::string> utf8;
    std::shared_ptr<const std::string> latin1;
    bool sensitive = false;
    // The server time at which the clipboard was taken; _answer() refuses requests older than
    // this.
    Time since = CurrentTime;
  };
  // An INCR transfer to another program, piece by piece.
  struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::shared_ptr<const std::string> data;
    // The first byte not yet handed over; it equals the size once only the closing empty piece
    // remains.
    std::size_t offset = 0;
    // When the last piece was written, at first the time of the announcement.
    // _drop_stale_transfers() measures from here.
    Clock::time_point last = Clock::now();
  };

  // Runs `job` on the clipboard thread and waits for it; nullopt when the
  // thread has stopped.
  template <class Result>
  std::optional<Result> _on_thread(std::function<Result()> job) {
    // Shared because std::function needs a copyable callable and a packaged_task can only be
    // moved. Never call this on the clipboard thread: it would wait for a job that only it can
    // run.
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
    std::future<Result> result = task->get_future();
    {
      std::lock_guard lock(_mutex);
      // _run() sets _stopped under this same lock, so no job can enter the queue after the thread
      // has quit.
      if (_closing || _stopped) return std::nullopt;
      _jobs.emplace_back([task] { (*task)(); });
    }
    _poke();
    try {
      return result.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // dropped when the thread stopped
    }
  }

  // The byte stays in the pipe until read, so a poke that comes just before the thread goes to
  // sleep still wakes it.
  void _poke() {
    const char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(_wake[1], &byte, 1);
  }

  void _run() {
    Display* d = _display.get();
    for (;;) {
      std::deque<std::function<void()>> jobs;
      {
        std::lock_guard lock(_mutex);
        if (_closing || display_lost()) {
          _stopped = true;
          _jobs.clear();  // their callers see nullopt at once
          return;
        }
        // The jobs are taken out and run without the lock; otherwise a caller adding a job would
        // be blocked while another waits for a slow program.
        jobs.swap(_jobs);
      }
      for (auto& job : jobs) job();
      // Xlib may hold events it has already read from the socket, which poll() below cannot see,
      // so its queue is emptied here first.
      while (!display_lost() && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        _handle(event);
      }
      _drop_stale_transfers();
      // Back to the top, where a lost display ends the loop under the lock.
      if (display_lost()) continue;
      // Requests still in Xlib's buffer must leave before the sleep, since another program may be
      // waiting for them.
      XFlush(d);
      pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {_wake[0], POLLIN, 0}};
      // A second's sleep at most, so that a lost connection is noticed.
      if (::poll(fds, 2, 1000) > 0 && (fds[1].revents & POLLIN) != 0) {
        char drain[64];
        // One read may swallow several pokes. That loses nothing, since the next turn takes the
        // whole queue.
        [[maybe_unused]] ssize_t got = ::read(_wake[0], drain, sizeof drain);
      }
    }
  }

  // Waits for the event `wanted` picks out, handling every other event as
  // usual meanwhile; nullopt after the timeout.
  std::optional<XEvent> _wait_for(const std::function<bool(const XEvent&)>& wanted) {
    Display* d = _display.get();
    // One deadline for the whole wait, so a stream of unrelated events cannot prolong it.
    const auto deadline = Clock::now() + _options.reply_timeout;
    for (;;) {
      while (!display_lost() && XPending(d) > 0) {
        XEvent event;
        XNextEvent(d, &event);
        // The event picked out goes to the caller alone and does not pass through _handle().
        if (wanted(event)) return event;
        _handle(event);
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // Tested only after the queue is drained, so an answer that has already arrived counts even
      // at the deadline.
      if (display_lost() || left.count() <= 0) return std::nullopt;
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  // The server's time now, from a property change on our own window (the
  // ICCCM's way to a timestamp for taking a selection).
  Time _server_time() {
    Display* d = _display.get();
    // Appending zero bytes leaves the property's content alone, yet the server still reports a
    // change, stamped with its time.
    XChangeProperty(d, _window, _atoms.time_property, XA_STRING, 8, PropModeAppend, nullptr, 0);
    std::optional<XEvent> notify = _wait_for([this](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == _window &&
             e.xproperty.atom == _atoms.time_property;
    });
    // Without an answer CurrentTime stands in; as it is zero, _answer() then turns no request away
    // for its age.
    return notify ? notify->xproperty.time : CurrentTime;
  }

  // Returns an empty string on success. On failure _owned stays as it was, since it is replaced
  // only after the server has confirmed the window as owner.
  std::string _own(const std::string& text, bool sensitive) {
    Display* d = _display.get();
    if (display_lost()) return "the X display is gone";
    const Time now = _server_time();
    XSetSelectionOwner(d, _atoms.clipboard, _window, now);
    // XSetSelectionOwner reports no result, and the server ignores a request whose time is older
    // than the last change of owner, so the owner is asked for.
    if (XGetSelectionOwner(d, _atoms.clipboard) != _window) {
      return "the X server did not give the clipboard to the receiver";
    }
    Owned owned;
    owned.utf8 = std::make_shared<const std::string>(text);
    owned.latin1 = std::make_shared<const std::string>(utf8_to_latin1(text));
    owned.sensitive = sensitive;
    owned.since = now;
    _owned = std::move(owned);
    return {};
  }

  void _handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest: _answer(event.xselectionrequest); break;
      case SelectionClear:
        if (event.xselectionclear.selection == _atoms.clipboard && _owned) {
          logger()->debug("Another program took the clipboard");
          _owned.reset();
        }
        break;
      case PropertyNotify:
        // A requestor deletes the property to ask for the next piece. Our own reads delete
        // properties too; _next_piece() ignores a deletion that matches no transfer.
        if (event.xproperty.state == PropertyDelete) {
          _next_piece(event.xproperty.window, event.xproperty.atom);
        }
        break;
      default: break;
    }
  }

  std::vector<unsigned long> _targets() const {
    std::vector<unsigned long> targets{_atoms.targets,    _atoms.timestamp, _atoms.utf8_string,
                                       _atoms.text_plain, _atoms.text,      _atoms.string,
                                       _atoms.own};
    // The hint is listed for sensitive text alone, as its mere presence makes some readers hold
    // back.
    if (_owned && _owned->sensitive) targets.push_back(_atoms.password_hint);
    return targets;
  }

  // Each request gets a reply, even a refused one; without it the requestor would wait for its own
  // timeout.
  void _answer(const XSelectionRequestEvent& request) {
    Display* d = _display.get();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = d;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // None means refused, so a branch that writes no property refuses by leaving this alone.
    reply.property = None;
    // Obsolete requestors name no property: the target stands for it.
    const Atom property = request.property == None ? request.target : request.property;
    // A request from before we took the clipboard was meant for the previous owner: with `since`
    // at 5000, a time of 4990 is refused and 5010 served.
    const bool ours = _owned && request.selection == _atoms.clipboard && request.owner == _window &&
                      (request.time == CurrentTime || request.time >= _owned->since);
    // The requestor's window belongs to another program and can vanish at any moment; the trap
    // catches the X errors that follow.
    XErrorTrap trap;
    if (ours) {
      const Atom target = request.target;
      if (target == _atoms.targets) {
        std::vector<unsigned long> targets = _targets();
        XChangeProperty(d, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(targets.data()),
                        static_cast<int>(targets.size()));
        reply.property = property;
      } else if (target == _atoms.timestamp) {
        unsigned long since = _owned->since;
        XChangeProperty(d, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&since), 1);
        reply.property = property;
      } else if (target == _atoms.utf8_string || target == _atoms.text ||
                 target == _atoms.text_plain) {
        // TEXT leaves the encoding to the owner, which names its choice in the type: UTF8_STRING
        // here. The MIME target is answered under its own name.
        const Atom type = target == _atoms.text_plain ? target : _atoms.utf8_string;
        _send(request.requestor, property, type, _owned->utf8);
        reply.property = property;
      } else if (target == _atoms.string) {
        _send(request.requestor, property, XA_STRING, _owned->latin1);
        reply.property = property;
      } else if (target == _atoms.own || (target == _atoms.password_hint && _owned->sensitive)) {
        const std::string value =
            target == _atoms.own ? (_owned->sensitive ? "sensitive" : "normal") : "secret";
        _send(request.requestor, property, target, std::make_shared<const std::string>(value));
        reply.property = property;
      }
      // Anything else (MULTIPLE included) is refused: property None.
    }
    // Sent after the property is written, because the requestor reads it as soon as this arrives.
    XSendEvent(d, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    // X errors arrive late. The round trip brings in those of the requests above before the trap
    // is asked.
    XSync(d, False);
    if (trap.failed()) {
      // The requestor went away meanwhile.
      _end_transfer(request.requestor, property);
    }
  }

  // Writes `data` to the requestor's property at once, or announces INCR
  // and hands it over piece by piece as the requestor deletes each one.
  void _send(Window requestor, Atom property, Atom type,
             const std::shared_ptr<const std::string>& data) {
    Display* d = _display.get();
    // The limit itself still fits: with pieces of 100 bytes, 100 go at once and 101 through INCR.
    if (data->size() <= _options.incr_piece) {
      XChangeProperty(d, requestor, property, type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data->data()),
                      static_cast<int>(data->size()));
      return;
    }
    // An unfinished transfer to the same property would be found first by _next_piece(). This may
    // also clear the event mask, so it must come before XSelectInput.
    _end_transfer(requestor, property);
    // Selected before the announcement, so that its deletion, which asks for the first piece, is
    // not missed.
    XSelectInput(d, requestor, PropertyChangeMask);
    unsigned long size = data->size();
    XChangeProperty(d, requestor, property, _atoms.incr, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&size), 1);
    _transfers.push_back(Transfer{requestor, property, type, data});
  }

  void _next_piece(Window requestor, Atom property) {
    auto it = std::find_if(_transfers.begin(), _transfers.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (it == _transfers.end()) return;
    Display* d = _display.get();
    // With 250 bytes and pieces of 100, successive deletions get 100, 100, 50 and then 0 bytes.
    const std::size_t n = std::min(_options.incr_piece, it->data->size() - it->offset);
    XErrorTrap trap;
    XChangeProperty(d, requestor, property, it->type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(it->data->data() + it->offset),
                    static_cast<int>(n));
    XSync(d, False);
    it->offset += n;
    it->last = Clock::now();
    // The piece of length zero, once the requestor has taken the last
    // one, ends the transfer.
    if (n == 0 || trap.failed()) _end_transfer(requestor, property);
  }

  void _end_transfer(Window requestor, Atom property) {
    auto it = std::remove_if(_transfers.begin(), _transfers.end(), [&](const Transfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    if (it == _transfers.end()) return;
    _transfers.erase(it, _transfers.end());
    // The event mask belongs to the window, not to one property, so it stays while another
    // transfer to the same requestor is open.
    const bool more = std::any_of(_transfers.begin(), _transfers.end(),
                                  [&](const Transfer& t) { return t.requestor == requestor; });
    if (!more && !display_lost()) {
      XErrorTrap trap;
      XSelectInput(_display.get(), requestor, NoEventMask);
      XSync(_display.get(), False);
    }
  }

  void _drop_stale_transfers() {
    const auto now = Clock::now();
    // Collected first, because _end_transfer() erases from _transfers and would invalidate the
    // loop over it.
    std::vector<std::pair<Window, Atom>> stale;
    for (const Transfer& t : _transfers) {
      if (now - t.last > STALE_TRANSFER) stale.emplace_back(t.requestor, t.property);
    }
    for (const auto& [requestor, property] : stale) {
      logger()->warn("A program stopped reading the clipboard halfway; its transfer is dropped");
      _end_transfer(requestor, property);
    }
  }

  // What converting the clipboard to `target` gave.
  struct Conversion {
    // `silent` is the default, so an early return without an outcome means that no answer came in
    // time. `too_large` arises only while INCR pieces are collected.
    enum class Outcome { ok, refused, silent, too_large } outcome = Outcome::silent;
    Property value;
  };

  Conversion _convert(Atom target) {
    Display* d = _display.get();
    Conversion result;
    // Clears what an earlier conversion may have left behind, so it is not read as this one's
    // answer.
    XDeleteProperty(d, _window, _atoms.property);
    XConvertSelection(d, _atoms.clipboard, target, _atoms.property, _window, CurrentTime);
    std::optional<XEvent> notify = _wait_for([this](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == _window &&
             e.xselection.selection == _atoms.clipboard;
    });
    if (!notify) return result;
    if (notify->xselection.property == None) {
      result.outcome = Conversion::Outcome::refused;
      return result;
    }
    std::optional<Property> value = read_property(d, _window, _atoms.property);
    if (!value) {
      result.outcome = Conversion::Outcome::refused;
      return result;
    }
    if (value->type != _atoms.incr) {
      result.outcome = Conversion::Outcome::ok;
      result.value = std::move(*value);
      return result;
    }
    // INCR: the property was deleted as it was read; each new piece comes
    // as a new value of it, and a piece of length zero ends the text.
    Property whole;
    // Each piece gets the full reply timeout anew, so a long text may take longer than one timeout
    // in all.
    for (;;) {
      std::optional<XEvent> piece = _wait_for([this](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == _window &&
               e.xproperty.atom == _atoms.property && e.xproperty.state == PropertyNewValue;
      });
      if (!piece) return result;  // silent halfway
      std::optional<Property> part = read_property(d, _window, _atoms.property);
      if (!part) return result;
      if (part->bytes.empty()) break;
      // The pieces carry the text's real type, where the announcement said only INCR; _read()
      // needs it to recognise Latin-1.
      whole.type = part->type;
      whole.format = part->format;
      whole.bytes += part->bytes;
      // Checked after each piece, so what is collected exceeds the limit by one piece at most.
      if (whole.bytes.size() > _options.max_read) {
        result.outcome = Conversion::Outcome::too_large;
        return result;
      }
    }
    result.outcome = Conversion::Outcome::ok;
    result.value = std::move(whole);
    return result;
  }

  // The order matters: the markers are read before the text, so text marked as secret is never
  // asked for.
  ClipboardRead _read() {
    using Kind = ClipboardRead::Kind;
    using Outcome = Conversion::Outcome;
    Display* d = _display.get();
    if (display_lost()) return {Kind::failed, {}, "the X display is gone"};
    const Window owner = XGetSelectionOwner(d, _atoms.clipboard);
    if (owner == None) return {Kind::empty, {}, {}};
    // Our own text is answered from memory, and sensitive text is withheld here just as another
    // program's would be.
    if (owner == _window && _owned) {
      if (_owned->sensitive) return {Kind::withheld, {}, {}};
      if (_owned->utf8->empty()) return {Kind::empty, {}, {}};
      return {Kind::text, *_owned->utf8, {}};
    }
    Conversion targets = _convert(_atoms.targets);
    if (targets.outcome == Outcome::silent) {
      return {Kind::failed, {}, "the program holding the clipboard did not answer"};
    }
    // Empty when the owner refused to list its targets. No marker can be seen then, and UTF-8 is
    // asked for below.
    const std::vector<unsigned long>& offered = targets.value.items;
    auto offers = [&](Atom atom) {
      return std::find(offered.begin(), offered.end(), atom) != offered.end();
    };
    // A marker that cannot be read counts as set: nothing is sent unsure.
    if (offers(_atoms.password_hint)) {
      Conversion hint = _convert(_atoms.password_hint);
      if (hint.outcome != Outcome::ok || hint.value.bytes == "secret") {
        return {Kind::withheld, {}, {}};
      }
    }
    if (offers(_atoms.own)) {
      Conversion own = _convert(_atoms.own);
      // Stricter than the hint above: anything but exactly "normal" withholds the text.
      if (own.outcome != Outcome::ok || own.value.bytes != "normal") {
        return {Kind::withheld, {}, {}};
      }
    }
    // An owner that lists no targets is asked for UTF-8 text all the same.
    const bool listed = targets.outcome == Outcome::ok && !offered.empty();
    // The UTF-8 forms come first, since STRING holds only Latin-1. An owner that lists none of the
    // three, such as one with just an image, counts as empty.
    Atom wanted = None;
    if (!listed || offers(_atoms.utf8_string))
      wanted = _atoms.utf8_string;
    else if (offers(_atoms.text_plain))
      wanted = _atoms.text_plain;
    else if (offers(_atoms.string))
      wanted = _atoms.string;
    if (wanted == None) return {Kind::empty, {}, {}};
    Conversion text = _convert(wanted);
    switch (text.outcome) {
      case Outcome::silent:
        return {Kind::failed, {}, "the program holding the clipboard did not answer"};
      case Outcome::too_large:
        return {Kind::failed, {}, "the clipboard holds more text than the receiver reads"};
      case Outcome::refused: return {Kind::empty, {}, {}};
      case Outcome::ok: break;
    }
    // Decided by the type that came back, not the target asked for, since an owner may answer with
    // another type.
    std::string utf8 =
        text.value.type == XA_STRING ? latin1_to_utf8(text.value.bytes) : text.value.bytes;
    if (utf8.empty()) return {Kind::empty, {}, {}};
    return {Kind::text, std::move(utf8), {}};
  }

  X11ClipboardOptions _options;
  DisplayHandle _display;
  Atoms _atoms{};
  Window _window = None;
  // The read end, which the thread polls, then the write end used by _poke().
  int _wake[2] = {-1, -1};
  // Guards _jobs, _closing and _stopped.
  std::mutex _mutex;
  std::deque<std::function<void()>> _jobs;
  bool _closing = false;
  // Set by the thread as it quits, whether on closing or on a lost connection; later calls then
  // return without queueing.
  bool _stopped = false;
  // The clipboard thread's own.
  std::optional<Owned> _owned;
  std::vector<Transfer> _transfers;
  std::thread _thread;
};

}  // namespace

std::unique_ptr<Clipboard> make_x11_clipboard(X11ClipboardOptions options) {
  return std::make_unique<X11Clipboard>(options);
}

}  // namespace corvane::platform::x11
