// /api/macros: the macro ids by group; open to every client.
#include <string>

#include "receiver/macros/macros.hpp"
#include "receiver/server/routes/api/api.hpp"

namespace corvane::routes::api {

void register_macro_routes(http::Router& router, AppContext&) {
  router.add("GET", std::string(PREFIX) + "/macros",
             [](http::Request&) { return http::json_response(macros::list_macros()); });
}

}  // namespace corvane::routes::api
