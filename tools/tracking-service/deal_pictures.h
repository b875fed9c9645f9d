// Deal pictures served by the tracking service itself, so that the deals screens load real
// pictures through the web data cache over loopback.
//
// For: GET /deals/<id>_s.jpg and /deals/<id>_b.jpg (the small and large picture of a deal; the
// bytes are PNG, which the client recognises by content), and pointing the deal picture
// addresses in replies at the host the client reached the service on.
// Not for: courier logos (logos.h) or news pictures.
// Rules: the pictures are files drawn by deal-pictures/make-pictures.py, read once; any thread.
// Unknown deals get 404.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace tracking {

// Where the catalogue says deal pictures are; replies carry the service's own address instead.
inline constexpr std::string_view kCatalogueDealPicturePrefix = "http://img.diru.test/deals/";

// The large (640 x 480 pixels) or small (92 x 92) picture of a deal by its id; nullopt for an
// unknown deal or a missing file.
std::optional<std::string> dealPicturePng(std::string_view id, bool small);

// Every text in `reply` that starts with kCatalogueDealPicturePrefix is made to start with
// "http://<host>/deals/" instead. An empty or unusual host leaves the reply as it is.
void pointDealPicturesAtHost(nlohmann::json& reply, std::string_view host);

// Adds the GET /deals/... route.
void installDealPictureRoutes(httplib::Server& server);

} // namespace tracking
