// The request's headers: the caller's, cookies, credentials and the range to resume from.
#include "http/http_request_internal.h"

#include "platform/foundation/format.h"

namespace http {

void HttpRequest::addRequestHeader(std::string name, std::string value)
{
    for (auto& field : m_request_headers) {
        if (net::headerNamesEqual(field.first, name)) {
            field.second = std::move(value);
            return;
        }
    }
    m_request_headers.emplace_back(std::move(name), std::move(value));
}

void HttpRequest::buildRequestHeaders()
{
    if (m_have_built_request_headers)
        return;
    m_have_built_request_headers = true;
    // A HEAD request sent for another goes out as that one would, to the same address. Once
    // redirected it builds its own, as any request does: the other's fields (its cookies, a
    // caller's Authorization) were chosen for the address it left.
    if (auto main = m_main_request.lock(); main && m_redirect_count == 0) {
        for (const auto& [name, value] : main->m_request_headers)
            addRequestHeader(name, value);
        return;
    }
    applyCookieHeader();
    if (!headerValue(m_request_headers, "User-Agent")) {
        if (!userAgent.empty())
            addRequestHeader("User-Agent", userAgent);
        else if (auto agent = defaultUserAgentString())
            addRequestHeader("User-Agent", *agent);
    }
    if (allowCompressedResponse)
        addRequestHeader("Accept-Encoding", "gzip");
    if (shouldCompressRequestBody)
        addRequestHeader("Content-Encoding", "gzip");
    updatePartialDownloadSize();
    if (m_partial_download_size > 0)
        addRequestHeader("Range", ns::format("bytes=%llu-", static_cast<unsigned long long>(m_partial_download_size)));
}

void HttpRequest::applyCookieHeader()
{
    if (useCookiePersistence && m_url) {
        for (const auto& cookie : net::HTTPCookieStorage::sharedHTTPCookieStorage().cookiesForURL(*m_url))
            requestCookies.push_back(cookie);
    }
    // Only ever this request's own list: it holds the cookies of the address it goes to (a
    // HEAD request takes the list of the request it serves when made, and a redirect empties it).
    if (requestCookies.empty())
        return;
    // Within the field's bound: a site that set too many cookies still gets the rest.
    if (auto field = net::HTTPCookieStorage::cookieFieldValue(requestCookies))
        addRequestHeader("Cookie", *field);
}

void HttpRequest::addBasicAuthenticationHeaderWithUsername(const std::string& user, const std::string& secret)
{
    auto pair = ns::Data::withString(user + ":" + secret);
    addRequestHeader("Authorization", "Basic " + base64forData(*pair));
    authenticationScheme = "Basic";
}

void HttpRequest::applyAuthorizationHeader()
{
    if (!shouldPresentCredentialsBeforeChallenge)
        return;
    if (!headerValue(m_request_headers, "Authorization") && !username.empty() && !password.empty() && authenticationScheme == "Basic")
        addBasicAuthenticationHeaderWithUsername(username, password);
    // The session's server entry only where no Authorization went out; its proxy entry always.
    applySessionCredentialsBeforeChallenge();
}

void HttpRequest::updatePartialDownloadSize()
{
    if (!allowResumeForFileDownloads || downloadDestinationPath.empty() || temporaryFileDownloadPath.empty() || !fileExists(temporaryFileDownloadPath))
        return;
    std::shared_ptr<ns::Error> failure;
    auto size = fileSize(temporaryFileDownloadPath, &failure);
    if (!size) {
        failWithError(httpError(HttpErrorFileManagement, "Failed to get attributes for file at path '" + temporaryFileDownloadPath + "'", failure));
        return;
    }
    m_partial_download_size = *size;
}

} // namespace http
