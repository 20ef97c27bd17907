// macro: runs a named macro; only an unknown id gets a reply.
#include <string>

#include "receiver/input/driver_choice.hpp"
#include "receiver/macros/macros.hpp"
#include "receiver/server/routes/ws/control_session.hpp"
#include "receiver/server/routes/ws/key_hold.hpp"
#include "receiver/server/routes/ws/message_handlers.hpp"
#include "receiver/wire_values.hpp"

namespace asio = boost::asio;

namespace corvane::server::ws {
namespace {

// An id that counts as empty (absent, null, "", 0, false, [] or {}) is
// ignored; any other value that is not a text fails the handler.
asio::awaitable<void> on_macro(ControlSession& session, const Json& message) {
  Json id = wire::member_or(message, "id", "");
  if (wire::is_empty(id)) co_return;
  if (!id.is_string())
    throw wire::TypeError(std::string("id must be a text, not ") + id.type_name());
  const std::string& name = id.get_ref<const std::string&>();
  platform::Platform& platform = session.context().platform;
  std::optional<macros::MacroRun> run = macros::start_macro(
      name, [&session, &platform] { return session.session_driver(input::get_driver(platform)); });
  if (!run) {
    session.send_error("unknown_macro", "Unknown macro: " + name);
    co_return;
  }
  // Every action runs before the session's next message; a combination's
  // hold waits on the loop's timer.
  while (auto hold = run->advance()) co_await wait_hold(*hold);
}

}  // namespace

void register_macro_handlers(HandlerTable& table) { table.add("macro", on_macro); }

}  // namespace corvane::server::ws
