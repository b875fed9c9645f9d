#include "tools/tracking-service/deal_pictures.h"

#include "tools/tracking-service/catalogue.h"

#include <httplib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tracking {

namespace {

constexpr size_t kPictureCount = 12;

// The large pictures, then the small ones.
const std::array<std::string, 2 * kPictureCount>& pictures()
{
    static const auto files = [] {
        std::array<std::string, 2 * kPictureCount> read;
        for (size_t i = 0; i < read.size(); ++i) {
            std::string name = "/deal-" + std::to_string(i % kPictureCount) + (i < kPictureCount ? "" : "-small") + ".png";
            std::ifstream file(std::string(DEAL_PICTURES_DIR) + name, std::ios::binary);
            read[i].assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        return read;
    }();
    return files;
}

bool isPlainHost(std::string_view host)
{
    if (host.empty() || host.size() > 255)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

void rewrite(nlohmann::json& value, const std::string& replacement)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.starts_with(kCatalogueDealPicturePrefix))
            text = replacement + text.substr(kCatalogueDealPicturePrefix.size());
    } else if (value.is_structured()) {
        for (auto& element : value)
            rewrite(element, replacement);
    }
}

} // namespace

std::optional<std::string> dealPicturePng(std::string_view id, bool small)
{
    if (!dealExists(id))
        return std::nullopt;
    size_t index = static_cast<size_t>(std::stoll(std::string(id))) % kPictureCount + (small ? kPictureCount : 0);
    const std::string& picture = pictures()[index];
    if (picture.empty())
        return std::nullopt;
    return picture;
}

void pointDealPicturesAtHost(nlohmann::json& reply, std::string_view host)
{
    if (!isPlainHost(host))
        return;
    rewrite(reply, "http://" + std::string(host) + "/deals/");
}

void installDealPictureRoutes(httplib::Server& server)
{
    server.Get(R"(/deals/([0-9]{1,9})_([sb])\.jpg)", [](const httplib::Request& request, httplib::Response& response) {
        auto png = dealPicturePng(request.matches[1].str(), request.matches[2].str() == "s");
        if (!png) {
            response.status = 404;
            response.set_content(R"({"error":"no such deal"})", "application/json; charset=utf-8");
            return;
        }
        response.set_header("Cache-Control", "max-age=86400");
        response.set_content(*png, "image/png");
    });
}

} // namespace tracking
