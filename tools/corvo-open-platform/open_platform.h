// The open platform's services as a local stand-in answers them.
//
// Plain http (policy, report and web page hosts):
//   GET /kkconnectopen/openapi/policy_conf   the policy reply (JSON)
//   GET /report/report                       "ok"; the query is recorded
//   GET /                                    the web page host's home page
// https (login page and open-API hosts):
//   GET /oauth2.0/m_authorize                the login page, with links to approve, cancel and
//                                            the browser; with "browser" = "1" at once a 302 to
//                                            the "redirect_uri" (the application's scheme) with
//                                            the token coded by "token_key" and the "serial"
//   GET /oauth2.0/m_authorize/{approve,cancel,browser}  what the page's links do
//                                            (with "isadd" = "1" the approval widens the session
//                                            of the "access_token" it names: the same token and
//                                            open id come back; a token not issued to the client
//                                            gets "error" = "invalid_token")
//   GET /oauth2.0/m_error                    the error page the browser link names
//   GET /oauth2.0/m_me                       JSONP "callback( {...} );" for a token it issued,
//                                            an error object otherwise
//   the fourteen open-API calls              user/get_simple_userinfo, photo/list_album,
//                                            photo/list_photo, user/check_page_fans,
//                                            user/get_vip_info, user/get_vip_rich_info,
//                                            friends/match_nick_tips_pipit and
//                                            friends/get_intimate_friends_pipit by GET;
//                                            share/add_share, photo/upload_pic, photo/add_album,
//                                            blog/add_one_blog, shuoshuo/add_topic and
//                                            user/set_user_face by POST (form or multipart). They
//                                            answer "ret" 100014 for a token not issued here,
//                                            100030 when the token's scope lacks the call's
//                                            permission (its last path segment), 100001 for a
//                                            missing parameter, else realistic JSON;
//                                            set_user_face keeps the picture
//   any other path, GET or POST              the open API: records query, form and multipart
//                                            parts, answers {"ret":0,"msg":"ok"}
//   GET /open/mobile/sendstory/sdk_sendstory_v1.3.html   the story page (title "分享") with links
//                                            to send and cancel; their answers redirect to
//                                            "corvo" + oauth_consumer_key + "://sendStory?..."
//                                            with "result" success, cancel or fail
// Control (on the http port, for tests):
//   GET  /control/ports                      {"http": port, "https": port}
//   POST /control/script/ROUTE               the next answers of ROUTE (an object or an array of
//                                            them), used one per request, in order
//   GET  /control/recorded/ROUTE             what ROUTE received, as a JSON array
//   POST /control/release                    lets one stalled answer go (or the next one to stall)
//   POST /control/reset                      forgets scripts and records
//   POST /control/token                      {"access_token", "openid", "client_id", "scope":
//                                            [names]} issues that token (no scope: every call)
//   GET  /control/face                       the picture set_user_face kept (404 before one)
// ROUTE is one of policy, report, home, m_authorize, m_me, openapi, story.
//
// A scripted answer is a JSON object; every member is optional:
//   "stall": true         hold the answer until a /control/release (bounded)
//   "status": N           answer with this HTTP status and "body" (text) as it stands
//   "body": "text"        answer these bytes instead of JSON (garbage, wrong wrapping)
//   "json": {...}         the JSON reply (policy, m_me inside its callback wrapper, openapi)
// and for m_authorize:
//   "action"              "page", "approve", "cancel", "browser", "error" or "self" (a 302 to
//                         the same URL, a page that reloads itself)
//   "access_token", "openid", "expires_in", "error", "error_code", "cb", "serial"
//                         values written into the redirect as given (strings as they are, other
//                         JSON as its text; null leaves the key out)
//   "where": "query"      parameters after "?" instead of "#"
//   "to": "reply-host"    redirect to "corvo" + client id + "://" + SignOnReplyHost + "/"
//   "redir", "fall_to_wv" the browser request's values
// A page's answer ("action" "page", or none) passes its other values on to its links: a page
// scripted with "openid": null approves without an open id.
// For story (used by the page's send link): "result" success, cancel, fail or any other word,
// written into the redirect as it stands.
#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvo_open_platform {

// What the stand-in hands out when a test does not script otherwise.
inline constexpr const char* DefaultOpenId = "6B1F3C2D4E5A69788796A5B4C3D2E1F0";
inline constexpr int DefaultExpiresIn = 7776000;
// The host of the sign-on replies on the application's scheme (not a network host).
inline constexpr const char* SignOnReplyHost = "auth.corvo.test";
// Where the browser link sends a browser that cannot be used.
inline constexpr const char* ErrorPageURL = "https://openmobile.corvo.test/oauth2.0/m_error";

// The token coding of browser replies: each byte of `token` XORed with the key's byte at the same
// index modulo the key's length, as two lower-case hex digits. Empty for an empty key.
std::string codeToken(std::string_view token, std::string_view key);
// Percent-escapes everything but letters, digits and "-._~".
std::string escape(std::string_view text);

class OpenPlatform {
public:
    struct Options {
        // The login page approves at once (no page), for runs where nobody can tap a link.
        bool approveAtOnce = false;
    };

    explicit OpenPlatform(Options options);
    ~OpenPlatform();

    void addHttpRoutes(httplib::Server& server);
    void addHttpsRoutes(httplib::Server& server);
    void setPorts(int http, int https);
    // Releases stalled answers and makes later stalls answer at once.
    void stop();

private:
    using json = nlohmann::ordered_json;

    // The next scripted answer of `route`, or an empty object.
    json next(const std::string& route);
    // Waits when the answer stalls; answers whether the answer set status and body itself.
    bool answerPlainly(const json& answer, httplib::Response& response);
    void record(const std::string& route, const httplib::Request& request, const httplib::Response& response);
    void log(const httplib::Request& request, const httplib::Response& response);

    void policy(const httplib::Request&, httplib::Response&);
    void report(const httplib::Request&, httplib::Response&);
    void home(const httplib::Request&, httplib::Response&);
    void authorize(const httplib::Request&, httplib::Response&, const std::string& action);
    void errorPage(const httplib::Request&, httplib::Response&);
    void me(const httplib::Request&, httplib::Response&);
    void openApi(const httplib::Request&, httplib::Response&);
    // One of the fourteen calls; nullopt for any other path.
    std::optional<json> openApiCall(const httplib::Request&);
    void story(const httplib::Request&, httplib::Response&, const std::string& link);

    struct Issued {
        std::string clientId;
        std::string openId;
        // Empty: every call.
        std::set<std::string> scope;
    };
    // Remembers `given` (a new token when empty) as issued to the client for the open id.
    std::string issueToken(const std::string& clientId, const std::string& openId, const std::string& given, std::set<std::string> scope = {});
    // The open id a token was issued for to the client; nullopt for a token not issued to it.
    std::optional<std::string> holderOf(const std::string& clientId, const std::string& token);

    Options m_options;
    std::mutex m_lock;
    std::condition_variable m_released;
    // Stalled answers that may go: one per release, taken by the stall it lets go (or the next one).
    unsigned m_releases = 0;
    bool m_stopping = false;
    int m_http_port = 0;
    int m_https_port = 0;
    std::map<std::string, std::deque<json>> m_scripts;
    std::map<std::string, json> m_records;
    std::map<std::string, Issued> m_issued;
    // The last picture set_user_face received, and its content type.
    std::string m_face;
    std::string m_face_type;
    unsigned m_token_count = 0;
    // The values of the last login page served, for its links.
    json m_page_answer = json::object();
};

} // namespace corvo_open_platform
