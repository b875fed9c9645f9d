// Courier logos served by the tracking service itself, so that the application's web data
// cache loads real pictures over HTTP on loopback.
//
// For: GET /logo/<exid>.png, a 172 x 62 pixel PNG (an 86 x 31 point logo drawn for a scale-2
// screen): a rounded badge in the courier's colour with its id in white capitals; and pointing
// the logo addresses in replies at the host the client reached the service on.
// Not for: deal or news pictures, or any other image of the catalogue.
// Rules: pure functions of the built-in catalogue; any thread. Unknown couriers get 404.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace tracking {

// Where the catalogue says logos are; replies carry the service's own address instead.
inline constexpr std::string_view kCatalogueLogoPrefix = "http://img.diru.test/logo/";

// The PNG file of a courier's logo; nullopt for an unknown courier.
std::optional<std::string> courierLogoPng(std::string_view exid);

// Every text in `reply` that starts with kCatalogueLogoPrefix is made to start with
// "http://<host>/logo/" instead. An empty or unusual host (anything but letters, digits, '.',
// '-', ':', '[' and ']') leaves the reply as it is.
void pointLogosAtHost(nlohmann::json& reply, std::string_view host);

// Adds the GET /logo/... route.
void installLogoRoutes(httplib::Server& server);

} // namespace tracking
