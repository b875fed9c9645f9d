// What the service's picture routes share: pointing catalogue addresses at the service's own
// host, and answering a picture request.
//
// For: logos.cpp and deal_pictures.cpp.
// Not for: encoding or finding the pictures (each kind does its own).
// Rules: pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace httplib {
struct Response;
}

namespace tracking {

// Every text in `reply` that starts with `cataloguePrefix` is made to start with
// "http://<host>/<folder>/" instead. An empty or unusual host (anything but letters, digits,
// '.', '-', ':', '[' and ']') leaves the reply as it is.
void pointPicturesAtHost(nlohmann::json& reply, std::string_view host, std::string_view cataloguePrefix, std::string_view folder);

// A PNG for a day's caching, or 404 with {"error": notFound} when there is none.
void respondWithPng(httplib::Response& response, const std::optional<std::string>& png, std::string_view notFound);

} // namespace tracking
