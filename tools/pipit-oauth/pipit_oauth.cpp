/*
 * Serves a mock authorisation flow over three GET routes. The authorize route checks its
 * parameters, sets a PIPITSESSION cookie and returns a page whose allow and deny links carry the
 * escaped redirect_uri. Those two routes need the cookie and a web redirect_uri. Allow then
 * redirects with the token in the fragment; deny redirects with an error in the query.
 */
#include "tools/pipit-oauth/pipit_oauth.h"
#include "tools/service-text/service_text.h"

#include <cctype>
#include <random>
#include <string>

namespace tools {

namespace {

bool hasSession(const httplib::Request& request)
{
    // Only the cookie name is looked for, anywhere in the header; its value is not compared.
    return request.get_header_value("Cookie").find("PIPITSESSION=") != std::string::npos;
}

bool isWebAddress(const std::string& text) { return text.starts_with("https://") || text.starts_with("http://"); }

} // namespace

void addPipitOAuthRoutes(httplib::Server& server)
{
    server.Get("/oauth2/authorize", [](const httplib::Request& request, httplib::Response& response) {
        auto bad = [&](const char* parameter) {
            response.status = 400;
            response.set_content(std::string("invalid_request: ") + parameter, "text/plain");
        };
        auto value = [&](const char* name) { return request.get_param_value(name); };
        // Checks run in order and the first failure is named in the 400 body, e.g. display=desktop
        // gives "invalid_request: display".
        if (value("response_type") != "code")
            return bad("response_type");
        if (value("display") != "mobile")
            return bad("display");
        if (value("client_id").empty())
            return bad("client_id");
        if (!isWebAddress(value("redirect_uri")))
            return bad("redirect_uri");
        if (value("key_hash") != PipitOAuthKeyHash)
            return bad("key_hash");
        // These may be left out, but if given they must not be empty.
        for (const char* optional : { "scope", "packagename" }) {
            if (request.has_param(optional) && value(optional).empty())
                return bad(optional);
        }
        std::random_device random;
        // The session value is two random numbers written one after the other.
        response.set_header("Set-Cookie", "PIPITSESSION=" + std::to_string(random()) + std::to_string(random()) + "; Path=/; Secure; HttpOnly");
        // Escaped as a query value here, then escaped again as HTML where it goes into each href.
        std::string back = "redirect_uri=" + service_text::escapeQueryValue(value("redirect_uri"));
        response.set_content("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Pipit</title></head><body>"
                             "<p>" + service_text::escapeHtml(value("client_id")) + "</p>"
                             "<a id=\"allow\" href=\"/oauth2/authorize/allow?" + service_text::escapeHtml(back) + "\">授权</a> "
                             "<a id=\"deny\" href=\"/oauth2/authorize/deny?" + service_text::escapeHtml(back) + "\">取消</a></body></html>",
            "text/html; charset=utf-8");
    });
    auto answer = [](bool allow) {
        return [allow](const httplib::Request& request, httplib::Response& response) {
            std::string redirect = request.get_param_value("redirect_uri");
            if (!hasSession(request) || !isWebAddress(redirect)) {
                response.status = 403;
                response.set_content("forbidden", "text/plain");
                return;
            }
            // The token goes in the fragment after the redirect exactly as it was given.
            if (allow)
                redirect += std::string("#access_token=") + PipitOAuthToken + "&expires_in=" + std::to_string(PipitOAuthExpiresIn) + "&uid=" + PipitOAuthUserID;
            else
                redirect += std::string(redirect.find('?') == std::string::npos ? "?" : "&") + "error=access_denied&error_code=21330";
            response.set_redirect(redirect, 302);
        };
    };
    server.Get("/oauth2/authorize/allow", answer(true));
    server.Get("/oauth2/authorize/deny", answer(false));
}

} // namespace tools
