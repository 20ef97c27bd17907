// JSON request bodies: every route that reads a JSON body answers any body
// with a reply (422 for one that does not validate), never with an internal
// error or a crash, on a stack the size of a Windows main thread.
//
// Input: one byte choosing the route, then the body.
#include <cstddef>
#include <cstdint>
#include <string>

#include "receiver/json.hpp"
#include "receiver/server/http/request.hpp"
#include "tests/fuzz/support/fuzz_env.hpp"
#include "tests/fuzz/support/fuzz_receiver.hpp"

using namespace corvane;

namespace {

struct Target {
  const char* path;
  bool bearer;
};

constexpr Target TARGETS[] = {
    {"/api/pair/confirm", false},
    {"/api/apps", true},
    {"/api/apps/launch", true},
    {"/api/monitors/settings", true},
};

struct Call {
  fuzz::FuzzReceiver* receiver;
  http::Request* request;
  http::Response response;
};

void handle(void* p) {
  auto* call = static_cast<Call*>(p);
  call->response = call->receiver->app->handle(*call->request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::FuzzReceiver& receiver = *new fuzz::FuzzReceiver;
  if (size == 0) return -1;
  const Target& target = TARGETS[data[0] % std::size(TARGETS)];

  http::Request request;
  request.method = "POST";
  request.path = target.path;
  request.raw_path = target.path;
  request.remote_address = "127.0.0.1";
  request.headers.insert("Host", "127.0.0.1:8765");
  request.headers.insert("Content-Type", "application/json");
  if (target.bearer) request.headers.insert("Authorization", "Bearer " + receiver.token);
  request.body = std::string(fuzz::as_text(data + 1, size - 1));

  Call call{&receiver, &request, {}};
  fuzz::run_with_stack(fuzz::WINDOWS_MAIN_STACK, handle, &call);
  const http::Response& response = call.response;
  FUZZ_CHECK(response.status != 500, "no internal error for a body: " + response.body);
  FUZZ_CHECK(response.status >= 200 && response.status < 500, "a reply");
  if (response.content_type == "application/json") {
    FUZZ_CHECK(Json::accept(response.body), "the reply is JSON");
  }

  // The catalogue does not grow without bounds over the run.
  if (receiver.app_manager->apps().size() > 32) {
    for (const auto& entry : receiver.app_manager->apps()) receiver.app_manager->remove(entry.id);
  }
  return 0;
}
