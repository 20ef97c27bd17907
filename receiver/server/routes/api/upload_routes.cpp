#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "receiver/log.hpp"
#include "receiver/pairing/manager.hpp"
#include "receiver/platform/folders.hpp"
#include "receiver/platform/platform.hpp"
#include "receiver/server/http/multipart.hpp"
#include "receiver/server/routes/api/api.hpp"
#include "receiver/server/routes/api/bearer.hpp"
#include "receiver/uploads/storage.hpp"

namespace corvane::routes::api {
namespace {

log::Logger logger() { return log::get("receiver.server.routes.api"); }

// The user's folders as the desktop this process drives places them.
uploads::FolderLookup user_folders(AppContext& context) {
  return [&context](std::string_view base) { return context.platform.user_folder(base); };
}

// The form's `file` part copied chunk by chunk into a new file in the
// chosen destination, within the size limit.
boost::asio::awaitable<http::Response> receive_upload(AppContext& context, http::Request& request,
                                                      http::BodyReader& body) {
  http::MultipartReader form(request, body);
  http::MultipartPart part = co_await form.require_part("file");
  if (!part.filename || part.filename->empty()) co_return http::detail_response(400, "no_filename");

  std::string name = uploads::clean_filename(*part.filename);
  uploads::Destination destination = uploads::find_destination(
      user_folders(context),
      request.query_param("dest").value_or(std::string(uploads::DEFAULT_DESTINATION)));
  // Not caught here: the framework's internal-error reply.
  std::filesystem::create_directories(destination.folder);

  std::optional<uploads::UploadFile> file;
  std::uint64_t total = 0;
  try {
    file.emplace(uploads::UploadFile::create(destination.folder, name));
    std::vector<char> chunk(uploads::READ_CHUNK_BYTES);
    for (;;) {
      std::size_t n = co_await form.read(chunk);
      if (n == 0) break;
      total += n;
      if (total > uploads::MAX_FILE_SIZE) {
        file->discard();  // the chunk that crossed the limit is never written
        co_return http::detail_response(413, "file_too_large");
      }
      file->write(std::string_view(chunk.data(), n));
    }
    file->keep();
  } catch (const std::exception& e) {
    logger()->error("Upload failed: {}", log::safe(e.what()));
    if (file) file->discard();
    co_return http::detail_response(500, "upload_failed");
  }

  std::string stored = file->name();
  logger()->info("File uploaded: {} ({} bytes)", log::safe(stored), total);
  Json reply;
  reply["status"] = "ok";
  reply["filename"] = stored;
  reply["size"] = total;
  reply["path"] = platform::path_to_utf8(file->path());
  co_return http::json_response(reply);
}

}  // namespace

void register_upload_routes(http::Router& router, AppContext& context) {
  const std::string base = std::string(PREFIX) + "/upload";

  router.add("GET", base + "/destinations", [&context](http::Request& request) {
    if (auto refusal = check_bearer(request, context.pairing_manager)) return *refusal;
    Json list = Json::array();
    for (const auto& destination : uploads::destinations(user_folders(context))) {
      list.push_back(destination);
    }
    Json reply;
    reply["destinations"] = std::move(list);
    return http::json_response(reply);
  });

  // The token is checked on the header, before any byte of the file is read.
  router.add_streaming(
      "POST", base,
      [&context](http::Request& request) { return check_bearer(request, context.pairing_manager); },
      [&context](http::Request& request, http::BodyReader& body) {
        return receive_upload(context, request, body);
      });
}

}  // namespace corvane::routes::api
