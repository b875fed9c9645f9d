/*
 * Rewrites the catalogue's picture addresses inside a JSON reply so they point at the host the
 * request came to, and writes either a cached PNG or a JSON 404 for the picture routes.
 */
#include "tools/tracking-service/served_pictures.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>

namespace tracking {

namespace {

bool isPlainHost(std::string_view host)
{
    // Accepts a host with a port and bracketed address forms up to 255 characters. Any other
    // character, such as a slash, quote or space, leaves the addresses untouched.
    if (host.empty() || host.size() > 255)
        return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    });
}

void rewrite(nlohmann::json& value, std::string_view prefix, const std::string& replacement)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.starts_with(prefix))
            text = replacement + text.substr(prefix.size());
    } else if (value.is_structured()) {
        // Iterating an object yields only its values, so object keys are never rewritten; arrays
        // and nested objects are walked recursively.
        for (auto& element : value)
            rewrite(element, prefix, replacement);
    }
}

} // namespace

void pointPicturesAtHost(nlohmann::json& reply, std::string_view host, std::string_view cataloguePrefix, std::string_view folder)
{
    if (!isPlainHost(host))
        return;
    rewrite(reply, cataloguePrefix, "http://" + std::string(host) + "/" + std::string(folder) + "/");
}

void respondWithPng(httplib::Response& response, const std::optional<std::string>& png, std::string_view notFound)
{
    if (!png) {
        response.status = 404;
        response.set_content(nlohmann::json { { "error", notFound } }.dump(), "application/json; charset=utf-8");
        return;
    }
    // 86400 seconds is one day.
    response.set_header("Cache-Control", "max-age=86400");
    response.set_content(*png, "image/png");
}

} // namespace tracking
