// The Pipit authorisation page, as a local service answers it.
//
// GET /oauth2/authorize with response_type=code, display=mobile, client_id, redirect_uri
// (http or https), key_hash (the connector's fixed 32 hex digits) and, when given, non-empty
// scope and packagename: a page with an allow and a deny link, and a session cookie
// "PIPITSESSION". Anything else: 400 with "invalid_request: <parameter>".
// GET /oauth2/authorize/allow and /deny (with the page's redirect_uri, and the session cookie;
// without it: 403) answer 302 to the redirect_uri with "#access_token=…&expires_in=…&uid=…" or
// "?error=access_denied&error_code=21330".
#pragma once

#include <httplib.h>

namespace tools {

inline constexpr const char* PipitOAuthKeyHash = "5e0b8a3d71c94f26b0e7d1a98c3f4e52";
inline constexpr const char* PipitOAuthToken = "2.00pipit-web-token";
inline constexpr const char* PipitOAuthUserID = "1234567890";
inline constexpr int PipitOAuthExpiresIn = 157679999;

void addPipitOAuthRoutes(httplib::Server& server);

} // namespace tools
