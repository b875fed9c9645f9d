/*
 * Serves deal pictures from PNG files read once into a shared table: dealPicturePng picks one by
 * deal id, the GET route answers from it, and reply addresses are moved from the catalogue prefix
 * to the service's host.
 */
#include "tools/tracking-service/deal_pictures.h"

#include "tools/tracking-service/catalogue.h"
#include "tools/tracking-service/served_pictures.h"

#include <httplib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tracking {

namespace {

constexpr size_t kPictureCount = 12;

// The large pictures, then the small ones.
const std::array<std::string, 2 * kPictureCount>& pictures()
{
    // The lambda runs once, on first use from any thread; every later call returns the same table.
    static const auto files = [] {
        std::array<std::string, 2 * kPictureCount> read;
        for (size_t i = 0; i < read.size(); ++i) {
            // Index 1 reads "/deal-1.png" and index 13 reads "/deal-1-small.png"; a missing file
            // leaves its entry empty.
            std::string name = "/deal-" + std::to_string(i % kPictureCount) + (i < kPictureCount ? "" : "-small") + ".png";
            std::ifstream file(std::string(DEAL_PICTURES_DIR) + name, std::ios::binary);
            read[i].assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return read;
    }();
    return files;
}

} // namespace

std::optional<std::string> dealPicturePng(std::string_view id, bool small)
{
    if (!dealExists(id))
        return std::nullopt;
    // Deal 25 asking for the small picture gives 25 % 12 = 1, plus 12, so index 13.
    size_t index = static_cast<size_t>(std::stoll(std::string(id))) % kPictureCount + (small ? kPictureCount : 0);
    const std::string& picture = pictures()[index];
    // An empty entry means the file could not be read, which is answered like an unknown deal.
    if (picture.empty())
        return std::nullopt;
    return picture;
}

void pointDealPicturesAtHost(nlohmann::json& reply, std::string_view host)
{
    pointPicturesAtHost(reply, host, kCatalogueDealPicturePrefix, "deals");
}

void installDealPictureRoutes(httplib::Server& server)
{
    server.Get(R"(/deals/([0-9]{1,9})_([sb])\.jpg)", [](const httplib::Request& request, httplib::Response& response) {
        respondWithPng(response, dealPicturePng(request.matches[1].str(), request.matches[2].str() == "s"), "no such deal");
    });
}

} // namespace tracking
