// clipboard_set: the phone's text onto the PC clipboard (and, if asked,
// pasted with Ctrl+V); clipboard_get: the PC clipboard's text to the phone,
// unless it is marked as a secret. Each way is allowed or refused by the
// "Allow clipboard" settings. The desktop's clipboard is called on the
// clipboard service's thread; the session waits for it, the loop does not.
// Transfers are logged without their text.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "receiver/clipboard/service.hpp"
#include "receiver/log.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/key_hold.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

log::Logger logger() { return log::get("receiver.server.routes.ws"); }

constexpr const char* TO_PC_OFF =
    "Paste to PC is turned off on the PC (tray menu: Allow clipboard, Phone to PC)";
constexpr const char* UNAVAILABLE = "This PC offers no clipboard";

std::size_t characters(const std::string& text) {
  std::size_t count = 0;
  for (unsigned char byte : text) count += (byte & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool flag_member(const Json& message, const char* name) {
  return !wire::is_empty(wire::member_or(message, name, false));
}

// Runs `start` (which hands its result to the callback it is given, on any
// thread) and resumes the awaiting coroutine on its own executor with that
// result. Not a coroutine itself: `start` is handed to the initiation as
// it is, never kept as a coroutine's parameter.
template <class Result, class Start>
asio::awaitable<Result> off_loop(Start start) {
  return asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
      [](auto handler, Start job) {
        auto executor = asio::get_associated_executor(handler);
        auto shared = std::make_shared<decltype(handler)>(std::move(handler));
        job([executor, shared](Result result) {
          asio::post(executor, [shared, result = std::move(result)]() mutable {
            (*shared)(std::move(result));
          });
        });
      },
      asio::use_awaitable, std::move(start));
}

asio::awaitable<void> on_clipboard_set(ControlSession& session, const Json& message) {
  Json text_member = wire::member_or(message, "text", "");
  if (!text_member.is_string()) {
    throw wire::TypeError(std::string("text must be a text, not ") + text_member.type_name());
  }
  const bool paste = flag_member(message, "paste");
  const bool sensitive = flag_member(message, "sensitive");
  std::string text = text_member.get<std::string>();
  clipboard::ClipboardService* service = session.context().clipboard;
  if (service == nullptr) {
    session.send_error("clipboard_unavailable", UNAVAILABLE);
    co_return;
  }
  if (!service->settings().directions().phone_to_pc) {
    logger()->info("Clipboard from the phone refused: Phone to PC is turned off");
    session.send_error("clipboard_disabled", TO_PC_OFF);
    co_return;
  }
  if (text.size() > clipboard::MAX_CLIPBOARD_BYTES) {
    logger()->info("Clipboard from the phone refused: {} bytes, over the limit", text.size());
    session.send_error("clipboard_too_large", "The text is " + std::to_string(text.size()) +
                                                  " bytes; the clipboard takes at most " +
                                                  std::to_string(clipboard::MAX_CLIPBOARD_BYTES) +
                                                  " bytes (256 KiB)");
    co_return;
  }
  const std::size_t length = characters(text);
  // A named job, not a temporary in the co_await: what it holds stays in
  // the coroutine's frame until the wait is over.
  auto job = [service, text = std::move(text), sensitive](auto done) mutable {
    service->set_text(std::move(text), sensitive, std::move(done));
  };
  std::string error = co_await off_loop<std::string>(std::move(job));
  if (!error.empty()) {
    logger()->warn("Clipboard from the phone not set: {}", log::safe(error));
    session.send_error("clipboard_failed", "The PC clipboard could not be set: " + error);
    co_return;
  }
  logger()->info("Clipboard set from the phone: {} characters{}{}", length,
                 sensitive ? ", sensitive" : "", paste ? ", pasted" : "");
  if (paste) {
    const std::vector<std::string> keys{"ctrl", "v"};
    co_await hold_then_release(session.driver().press_key_combo(keys));
  }
  Json reply;
  reply["t"] = "clipboard_set_ack";
  reply["length"] = length;
  reply["pasted"] = paste;
  session.send(reply);
}

asio::awaitable<void> on_clipboard_get(ControlSession& session, const Json&) {
  clipboard::ClipboardService* service = session.context().clipboard;
  if (service == nullptr) {
    session.send_error("clipboard_unavailable", UNAVAILABLE);
    co_return;
  }
  Json reply;
  reply["t"] = "clipboard";
  if (!service->settings().directions().pc_to_phone) {
    logger()->info("Clipboard to the phone refused: PC to phone is turned off");
    reply["disabled"] = true;
    session.send(reply);
    co_return;
  }
  using Kind = platform::ClipboardRead::Kind;
  auto job = [service](auto done) { service->read_text(std::move(done)); };
  platform::ClipboardRead read = co_await off_loop<platform::ClipboardRead>(std::move(job));
  switch (read.kind) {
    case Kind::failed:
      logger()->warn("Clipboard not read for the phone: {}", log::safe(read.error));
      session.send_error("clipboard_failed", "The PC clipboard could not be read: " + read.error);
      co_return;
    case Kind::withheld:
      logger()->info("Clipboard withheld from the phone: it is marked as a secret");
      reply["withheld"] = true;
      break;
    case Kind::empty:
      logger()->info("Clipboard sent to the phone: no text on it");
      reply["text"] = "";
      break;
    case Kind::text:
      if (read.text.size() > clipboard::MAX_CLIPBOARD_BYTES) {
        logger()->info("Clipboard not sent to the phone: {} bytes, over the limit",
                       read.text.size());
        session.send_error("clipboard_too_large",
                           "The PC clipboard holds " + std::to_string(read.text.size()) +
                               " bytes of text; at most " +
                               std::to_string(clipboard::MAX_CLIPBOARD_BYTES) +
                               " bytes (256 KiB) go to the phone");
        co_return;
      }
      logger()->info("Clipboard sent to the phone: {} characters", characters(read.text));
      reply["text"] = std::move(read.text);
      break;
  }
  session.send(reply);
}

}  // namespace

void register_clipboard_handlers(HandlerTable& table) {
  table.add("clipboard_set", on_clipboard_set);
  table.add("clipboard_get", on_clipboard_get);
}

}  // namespace corvane::server::ws
