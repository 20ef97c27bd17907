#pragma once
// Checks for routes meant only for the receiver's own machine and its own
// pages: the client's address, the Host header and the Origin header.
#include <string>

#include "receiver/server/http/request.hpp"

namespace corvane::routes::api {

// Loopback (127.0.0.0/8, ::1) or the machine's current LAN address.
bool is_local_client(const std::string& remote_address, const std::string& lan_ip);

// A Host that names this machine: an IP literal, "localhost", the host
// name or its ".local" form (anything else may be a DNS rebinding).
bool is_trusted_host(const std::string& host_header, const std::string& host_name);

// An Origin, when present, must be the receiver's own ("http://" + Host).
bool is_own_origin(const http::Request& request);

// A Sec-Fetch-Site, when present, must be "same-origin" (the receiver's own
// page) or "none" (typed by the user, a bookmark).
bool is_same_site_fetch(const http::Request& request);

}  // namespace corvane::routes::api
