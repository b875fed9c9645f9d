/*
 * Plays the partner kit's open platform on loopback for tests. The http server answers the kit's
 * policy, report and home pages, plus /control routes that script answers, release stalls, issue
 * tokens and read back records. The https server answers the sign-on pages, m_me and the story
 * page, and treats every other path as an open API call. Each handler takes the next answer
 * scripted for its route through next(), lets answerPlainly apply a stall or a plain status or
 * body, and otherwise builds its default reply before it appends a record under the route. Tokens
 * from sign-on or /control/token live in m_issued, and the same m_lock guards them along with the
 * scripts, records, ports, releases and uploaded face that server threads share; stop() wakes any
 * handler held by a stall.
 */
#include "open_platform.h"
#include "tools/service-text/service_text.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>

namespace corvo_open_platform {

namespace {

// The route names /control/script accepts; they are also the keys of m_scripts and m_records,
// while /control/recorded looks up any lower-case name and answers [] for one never recorded.
const std::set<std::string> Routes { "policy", "report", "home", "m_authorize", "m_me", "openapi", "story" };

// The open API's calls: the method each takes and the parameters it cannot do without.
struct Call {
    // Compared exactly with the request method; a known path asked with the other method is not
    // treated as a call, so openApi gives it the generic ret 0 reply.
    const char* method;
    // Each must be present and non-empty among the call's values, checked only after the token,
    // scope and openid pass; the first missing key in this order is named in a ret 100001 reply.
    std::vector<const char*> required;
};
// Keyed by the exact request path; the last path segment is also the permission a token's scope
// must hold, e.g. /photo/list_photo needs list_photo.
const std::map<std::string, Call> Calls {
    { "/user/get_simple_userinfo", { "GET", {} } },
    { "/photo/list_album", { "GET", {} } },
    { "/photo/list_photo", { "GET", { "albumid" } } },
    { "/share/add_share", { "POST", { "title", "url" } } },
    { "/photo/upload_pic", { "POST", { "picture" } } },
    { "/photo/add_album", { "POST", { "albumname" } } },
    { "/blog/add_one_blog", { "POST", { "title", "content" } } },
    { "/user/check_page_fans", { "GET", { "page_id" } } },
    { "/shuoshuo/add_topic", { "POST", { "con" } } },
    { "/user/get_vip_info", { "GET", {} } },
    { "/user/get_vip_rich_info", { "GET", {} } },
    { "/friends/match_nick_tips_pipit", { "GET", { "match" } } },
    { "/friends/get_intimate_friends_pipit", { "GET", {} } },
    { "/user/set_user_face", { "POST", { "picture" } } },
};

// Registered on the https server ahead of the catch-all open API patterns, so its own handler
// answers it.
const char* StoryPage = "/open/mobile/sendstory/sdk_sendstory_v1.3.html";

// A scripted value as it goes into a URL: strings as they are, other JSON as its text.
std::string text(const nlohmann::ordered_json& value)
{
    // E.g. the string abc gives abc, the number 3600 gives 3600 and null gives the text null,
    // which is why put and the browser action skip null values before calling this.
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string query(const httplib::Request& request, const std::string& name)
{
    // Missing and empty parameters both come back empty, so callers cannot tell them apart; with a
    // repeated parameter cpp-httplib gives the first one.
    return request.has_param(name) ? request.get_param_value(name) : std::string();
}

// The parameters of a query or form text, in order, decoded.
nlohmann::ordered_json fields(const std::string& text)
{
    // An ordered object, so records keep the parameters in the order they were sent.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string piece = text.substr(start, end - start);
        const size_t equals = piece.find('=');
        // Empty pieces from a leading, trailing or doubled & are skipped, and a piece without =
        // becomes a key with an empty value, e.g. a=1&&b gives {a:"1", b:""}.
        if (!piece.empty())
            out[httplib::detail::decode_url(piece.substr(0, equals), true)] = equals == std::string::npos ? "" : httplib::detail::decode_url(piece.substr(equals + 1), true);
        start = end + 1;
    }
    return out;
}

std::string page(const std::string& title, const std::string& body)
{
    // Title and body go in unescaped, so callers escape any request text themselves, as story
    // does.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title + "</title></head>\n<body>\n" + body + "</body></html>\n";
}

} // namespace

// Codes a token for the browser sign-on reply: each byte is XORed with the key byte at the same
// position modulo the key length and written as two lowercase hex digits. E.g. token A (0x41) with
// key a (0x61) gives 0x20, written 20; the output is always twice the token's length.
std::string codeToken(std::string_view token, std::string_view key)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // An empty key yields an empty string, so a browser sign-on without token_key gets an empty
    // access_token.
    if (key.empty())
        return out;
    for (size_t i = 0; i < token.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(token[i]) ^ static_cast<unsigned char>(key[i % key.size()]);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

OpenPlatform::OpenPlatform(Options options)
    : m_options(options)
{
}

OpenPlatform::~OpenPlatform()
{
    // Wakes any handler still held by a stall before the members it waits on go away.
    stop();
}

void OpenPlatform::setPorts(int http, int https)
{
    // Under the lock because /control/ports reads these from server worker threads.
    std::lock_guard lock(m_lock);
    m_http_port = http;
    m_https_port = https;
}

void OpenPlatform::stop()
{
    {
        std::lock_guard lock(m_lock);
        // Once set, every later stall returns at once without consuming a release.
        m_stopping = true;
    }
    m_released.notify_all();
}

// Pops the oldest answer scripted for the route, so scripts play first in, first out, one per
// request.
OpenPlatform::json OpenPlatform::next(const std::string& route)
{
    std::lock_guard lock(m_lock);
    auto& queue = m_scripts[route];
    // With nothing queued the handler gets an empty object, which answerPlainly passes over, so
    // the handler falls back to its default answer.
    if (queue.empty())
        return json::object();
    json answer = std::move(queue.front());
    queue.pop_front();
    return answer;
}

// Returns true when the scripted answer fully set the response and false when the caller must
// still build one. The stall is applied first, so a stalled answer with no status or body is
// delayed and then answered by default.
bool OpenPlatform::answerPlainly(const json& answer, httplib::Response& response)
{
    if (answer.value("stall", false)) {
        // Only a wakeup by a release consumes one; a timeout or stop() leaves m_releases alone, so
        // releases sent before a stall are kept and let later stalls through at once.
        std::unique_lock lock(m_lock);
        // Bounded, so that a forgotten release cannot hold a worker for ever.
        if (m_released.wait_for(lock, std::chrono::minutes(2), [&] { return m_stopping || m_releases > 0; }) && !m_stopping)
            --m_releases;
    }
    if (answer.contains("status")) {
        // status wins over body: a non-integer status becomes 500 and the body, if any, is sent as
        // text, so {"status":404} gives an empty 404.
        response.status = answer["status"].is_number_integer() ? answer["status"].get<int>() : 500;
        response.set_content(answer.contains("body") ? text(answer["body"]) : std::string(), "text/plain");
        return true;
    }
    if (answer.contains("body")) {
        // body alone answers 200 with that text and skips the route's own logic entirely, such as
        // the token checks in m_me.
        response.set_content(text(answer["body"]), "text/plain; charset=utf-8");
        return true;
    }
    return false;
}

// Appends one JSON object for this exchange to the route's list, which /control/recorded reads
// back.
void OpenPlatform::record(const std::string& route, const httplib::Request& request, const httplib::Response& response)
{
    json line;
    line["method"] = request.method;
    line["host"] = request.get_header_value("Host");
    line["path"] = request.path;
    const auto mark = request.target.find('?');
    // Parsed from the raw target rather than request.params, so the record keeps the query in the
    // order sent.
    line["query"] = fields(mark == std::string::npos ? std::string() : request.target.substr(mark + 1));
    if (request.method == "POST") {
        // null marks a POST with no Content-Type header at all, as distinct from an empty one.
        line["content_type"] = request.has_header("Content-Type") ? json(request.get_header_value("Content-Type")) : json(nullptr);
        if (request.is_multipart_form_data()) {
            json parts = json::array();
            // Every part is listed with its size, but only parts without a filename keep their
            // content, so uploaded file bytes stay out of the record.
            for (const auto& [name, file] : request.files) {
                json part;
                part["name"] = file.name;
                part["filename"] = file.filename;
                part["content_type"] = file.content_type;
                part["size"] = file.content.size();
                part["content"] = file.filename.empty() ? json(file.content) : json(nullptr);
                parts.push_back(part);
            }
            line["parts"] = parts;
        } else {
            line["form"] = fields(request.body);
        }
    }
    // cpp-httplib answers 200 for a handler that set no status.
    line["status"] = response.status == -1 ? 200 : response.status;
    std::lock_guard lock(m_lock);
    auto& records = m_records[route];
    // A route's entry starts as null the first time it records, so it is made an array before the
    // push.
    if (!records.is_array())
        records = json::array();
    records.push_back(std::move(line));
}

void OpenPlatform::addHttpRoutes(httplib::Server& server)
{
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) { log(request, response); });
    server.Get("/kkconnectopen/openapi/policy_conf", [this](const auto& request, auto& response) { policy(request, response); });
    server.Get("/report/report", [this](const auto& request, auto& response) { report(request, response); });
    server.Get("/", [this](const auto& request, auto& response) { home(request, response); });

    // Answers the ports given to setPorts, e.g. {"http":8080,"https":8443}.
    server.Get("/control/ports", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_lock);
        response.set_content(json { { "http", m_http_port }, { "https", m_https_port } }.dump(), "application/json");
    });
    server.Post(R"(/control/script/([a-z_]+))", [this](const httplib::Request& request, httplib::Response& response) {
        const std::string route = request.matches[1];
        json answers = json::parse(request.body, nullptr, false);
        if (!Routes.contains(route) || answers.is_discarded() || !(answers.is_object() || answers.is_array())) {
            response.status = 400;
            response.set_content("a known route and a JSON object or array of objects\n", "text/plain");
            return;
        }
        // A single object becomes a one-element queue; array elements that are not objects become
        // empty objects, and each still uses up one request with default behaviour. An empty array
        // is accepted and queues nothing.
        if (answers.is_object())
            answers = json::array({ answers });
        std::lock_guard lock(m_lock);
        for (auto& answer : answers)
            m_scripts[route].push_back(answer.is_object() ? answer : json::object());
        response.set_content("ok\n", "text/plain");
    });
    server.Get(R"(/control/recorded/([a-z_]+))", [this](const httplib::Request& request, httplib::Response& response) {
        std::lock_guard lock(m_lock);
        auto found = m_records.find(request.matches[1]);
        response.set_content(found == m_records.end() ? "[]" : found->second.dump(), "application/json");
    });
    // Each call lets one stalled answer through; a release sent while no stall waits is counted
    // and used by a later stall.
    server.Post("/control/release", [this](const httplib::Request&, httplib::Response& response) {
        {
            std::lock_guard lock(m_lock);
            ++m_releases;
        }
        m_released.notify_all();
        response.set_content("ok\n", "text/plain");
    });
    server.Post("/control/token", [this](const httplib::Request& request, httplib::Response& response) {
        json given = json::parse(request.body, nullptr, false);
        // access_token must be a string, client_id defaults to empty and openid to DefaultOpenId;
        // non-string scope entries are dropped.
        if (given.is_discarded() || !given.is_object() || !given.contains("access_token") || !given["access_token"].is_string()) {
            response.status = 400;
            response.set_content("a JSON object with an access_token\n", "text/plain");
            return;
        }
        std::set<std::string> scope;
        // With no scope, or one with no names, the token may make every open API call.
        if (given.contains("scope") && given["scope"].is_array()) {
            for (const auto& name : given["scope"])
                if (name.is_string())
                    scope.insert(name.get<std::string>());
        }
        // An empty access_token makes issueToken generate one, which this reply does not return.
        issueToken(given.value("client_id", ""), given.value("openid", DefaultOpenId), given["access_token"].get<std::string>(), std::move(scope));
        response.set_content("ok\n", "text/plain");
    });
    server.Get("/control/face", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_lock);
        // 404 until a set_user_face call has stored a picture.
        if (m_face.empty()) {
            response.status = 404;
            return;
        }
        // A picture sent as a plain field has no type of its own and is served as octet-stream.
        response.set_content(m_face, m_face_type.empty() ? "application/octet-stream" : m_face_type.c_str());
    });
    server.Post("/control/reset", [this](const httplib::Request&, httplib::Response& response) {
        std::lock_guard lock(m_lock);
        // Clears scripts, records and the page's remembered answer; issued tokens, counted
        // releases, the face and the ports survive a reset.
        m_scripts.clear();
        m_records.clear();
        m_page_answer = json::object();
        response.set_content("ok\n", "text/plain");
    });
}

void OpenPlatform::addHttpsRoutes(httplib::Server& server)
{
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) { log(request, response); });
    // A first visit with no link consumes the next m_authorize script; the approve, cancel and
    // browser links replay the answer remembered when the page was shown.
    server.Get("/oauth2.0/m_authorize", [this](const auto& request, auto& response) { authorize(request, response, ""); });
    server.Get(R"(/oauth2.0/m_authorize/(approve|cancel|browser))", [this](const auto& request, auto& response) {
        authorize(request, response, request.matches[1]);
    });
    // Recorded under m_authorize, so a browser sign-on reads back as one list.
    server.Get("/oauth2.0/m_error", [this](const auto& request, auto& response) { errorPage(request, response); });
    server.Get("/oauth2.0/m_me", [this](const auto& request, auto& response) { me(request, response); });
    server.Get(StoryPage, [this](const auto& request, auto& response) { story(request, response, ""); });
    server.Get(R"(/open/mobile/sendstory/(send|cancel))", [this](const auto& request, auto& response) { story(request, response, request.matches[1]); });
    // These two catch-alls come after every more specific https route, so only a path none of
    // those handlers matched is answered as an open API call.
    server.Get(R"(/.*)", [this](const auto& request, auto& response) { openApi(request, response); });
    server.Post(R"(/.*)", [this](const auto& request, auto& response) { openApi(request, response); });
}

void OpenPlatform::log(const httplib::Request& request, const httplib::Response& response)
{
    // The path only: queries carry tokens and keys.
    std::fprintf(stderr, "corvo-open-platform: %s %s%s %d\n", request.method.c_str(), request.get_header_value("Host").c_str(), request.path.c_str(), response.status);
}

void OpenPlatform::policy(const httplib::Request& request, httplib::Response& response)
{
    const json answer = next("policy");
    if (!answerPlainly(answer, response)) {
        // A scripted json replaces the whole reply; otherwise the default policy object is sent.
        json reply = answer.contains("json") ? answer["json"]
                                             : json { { "ret", 0 }, { "Common_ta_enable", 1 }, { "Common_frequency", 24 }, { "Common_SSO", 1 },
                                                 { "Common_SSO_KzoneVersion", "3.5.0" }, { "Common_SSO_KZoneSchema", "newkzonesdk" } };
        response.set_content(reply.dump(), "application/json");
    }
    record("policy", request, response);
}

void OpenPlatform::report(const httplib::Request& request, httplib::Response& response)
{
    if (!answerPlainly(next("report"), response))
        response.set_content("ok", "text/plain");
    record("report", request, response);
}

void OpenPlatform::home(const httplib::Request& request, httplib::Response& response)
{
    if (!answerPlainly(next("home"), response))
        response.set_content(page("开放平台", "<p>开放平台</p>\n"), "text/html; charset=utf-8");
    record("home", request, response);
}

std::string OpenPlatform::issueToken(const std::string& clientId, const std::string& openId, const std::string& given, std::set<std::string> scope)
{
    std::lock_guard lock(m_lock);
    // Issuing a token that already exists rebinds it to the new client, user and scope.
    std::string token = given;
    if (token.empty()) {
        char made[40];
        // The fixed prefix, then the counter in uppercase hex padded with zeros to 28 digits, e.g.
        // a count of 1 gives C7A0, 27 zeros and 1, which with its terminator fits the 40-byte
        // buffer.
        std::snprintf(made, sizeof made, "C7A0%028X", ++m_token_count);
        token = made;
    }
    m_issued[token] = { clientId, openId, std::move(scope) };
    return token;
}

std::optional<std::string> OpenPlatform::holderOf(const std::string& clientId, const std::string& token)
{
    std::lock_guard lock(m_lock);
    auto found = m_issued.find(token);
    // An unknown token, or one issued to a different client_id, gives nullopt.
    if (found == m_issued.end() || found->second.clientId != clientId)
        return std::nullopt;
    return found->second.openId;
}

// Ends as a sign-on page, a 302 to the app's redirect target or scheme, or a 400; link is empty
// for the page address and approve, cancel or browser for its links.
void OpenPlatform::authorize(const httplib::Request& request, httplib::Response& response, const std::string& link)
{
    json answer = json::object();
    if (link.empty()) {
        answer = next("m_authorize");
    } else {
        std::lock_guard lock(m_lock);
        answer = m_page_answer;
    }
    // A plain scripted answer replaces all sign-on logic, including the parameter check below.
    if (answerPlainly(answer, response)) {
        record("m_authorize", request, response);
        return;
    }
    const std::string clientId = query(request, "client_id");
    const std::string redirect = query(request, "redirect_uri");
    const bool browser = query(request, "browser") == "1";
    // client_id is checked first, so when both are missing the message names client_id.
    if (clientId.empty() || redirect.empty()) {
        response.status = 400;
        response.set_content(std::string("invalid_request: ") + (clientId.empty() ? "client_id" : "redirect_uri") + "\n", "text/plain");
        record("m_authorize", request, response);
        return;
    }
    std::string action = link;
    // Without a link the script's action decides; unscripted, browser=1 or approveAtOnce approves
    // straight away, otherwise the page is shown.
    if (action.empty())
        action = answer.contains("action") ? text(answer["action"]) : (browser || m_options.approveAtOnce) ? "approve" : "page";

    // The parameters of a reply to the redirect target, scripted values first.
    std::vector<std::pair<std::string, std::string>> reply;
    auto put = [&](const char* name, const json& fallback) {
        // A scripted value for the name overrides the fallback, and a null from either omits the
        // parameter, so cb appears only when scripted and {"expires_in":null} drops expires_in.
        const json value = answer.contains(name) ? answer[name] : fallback;
        if (!value.is_null())
            reply.emplace_back(name, text(value));
    };
    auto target = [&] {
        std::string to = answer.value("to", "") == "reply-host" ? "corvo" + clientId + "://" + SignOnReplyHost + "/" : redirect;
        std::string joined;
        for (const auto& [key, value] : reply)
            joined += (joined.empty() ? "" : "&") + key + "=" + service_text::escapeQueryValue(value);
        return to + (answer.value("where", "") == "query" ? "?" : "#") + joined;
    };

    if (action == "page") {
        {
            // What the page was scripted with besides showing itself shapes what its links do.
            std::lock_guard lock(m_lock);
            m_page_answer = answer;
            // Stored without action, so a link visit does what its link says rather than showing
            // the page again.
            m_page_answer.erase("action");
        }
        // The links carry what the page was asked with, as the real page keeps it in its form.
        std::string back = "client_id=" + service_text::escapeQueryValue(clientId) + "&redirect_uri=" + service_text::escapeQueryValue(redirect);
        // Only parameters the request carried are passed on; the tokens among them keep an isadd
        // approval and a browser sign-on working from the links.
        for (const char* name : { "browser", "token_key", "serial", "scope", "isadd", "access_token" }) {
            if (request.has_param(name))
                back += std::string("&") + name + "=" + service_text::escapeQueryValue(query(request, name));
        }
        std::string body = "<p>使用开放平台帐号登录</p>\n";
        // browser_error=1 adds one more notice line above the links.
        if (query(request, "browser_error") == "1")
            body += "<p>无法打开浏览器，请在此登录</p>\n";
        body += "<p><a href=\"/oauth2.0/m_authorize/approve?" + back + "\">授权并登录</a></p>\n";
        body += "<p><a href=\"/oauth2.0/m_authorize/cancel?" + back + "\">取消</a></p>\n";
        body += "<p><a href=\"/oauth2.0/m_authorize/browser?" + back + "\">在浏览器中登录</a></p>\n";
        response.set_content(page("帐号登录", body), "text/html; charset=utf-8");
    } else if (action == "approve" && query(request, "isadd") == "1" && !answer.contains("access_token")) {
        // More permissions for a session: the token it names stays the session's, for the same
        // user; a token this platform never issued to the client is refused.
        std::optional<std::string> openId = holderOf(clientId, query(request, "access_token"));
        // The named token is passed back as it is, coded for a browser, with its scope untouched;
        // openid falls back to the token's holder, though a scripted openid still wins through
        // put.
        if (openId) {
            reply.emplace_back("access_token", browser ? codeToken(query(request, "access_token"), query(request, "token_key")) : query(request, "access_token"));
            put("expires_in", DefaultExpiresIn);
            put("openid", *openId);
        } else {
            // An unknown token, or one issued to another client, turns the approval into an error
            // reply without a token or an openid.
            put("error", "invalid_token");
        }
        if (browser)
            put("serial", query(request, "serial"));
        // cb has no fallback, so it is added only when the script gives one.
        put("cb", nullptr);
        response.status = 302;
        response.set_header("Location", target());
    } else if (action == "approve") {
        // Only a string openid is used for the issued token; put below still writes any non-null
        // scripted openid into the reply as text.
        const std::string openId = answer.contains("openid") && answer["openid"].is_string() ? answer["openid"].get<std::string>() : DefaultOpenId;
        const json scripted = answer.contains("access_token") ? answer["access_token"] : json();
        // A scripted string is issued as given and no access_token issues a generated one; a
        // scripted number or other value is sent as its text without being issued, and a scripted
        // null sends no token.
        if (scripted.is_string() || !answer.contains("access_token")) {
            // A token in plain (scripted or issued) is one m_me will know; a browser gets it coded.
            std::string token = issueToken(clientId, openId, scripted.is_string() ? scripted.get<std::string>() : std::string());
            reply.emplace_back("access_token", browser ? codeToken(token, query(request, "token_key")) : token);
        } else if (!scripted.is_null()) {
            reply.emplace_back("access_token", text(scripted));
        }
        put("expires_in", DefaultExpiresIn);
        put("openid", openId);
        if (browser)
            put("serial", query(request, "serial"));
        put("cb", nullptr);
        response.status = 302;
        response.set_header("Location", target());
    } else if (action == "error") {
        // error is access_denied unless scripted otherwise, and error_code appears only when
        // scripted.
        put("error", "access_denied");
        put("error_code", nullptr);
        if (browser)
            put("serial", query(request, "serial"));
        put("cb", nullptr);
        response.status = 302;
        response.set_header("Location", target());
    } else if (action == "cancel") {
        response.status = 302;
        // Cancel ignores redirect_uri and sends the app scheme's cancel address.
        response.set_header("Location", "corvo" + clientId + "://cancel");
    } else if (action == "browser") {
        const json redir = answer.contains("redir") ? answer["redir"] : json(ErrorPageURL);
        const json fall = answer.contains("fall_to_wv") ? answer["fall_to_wv"] : json("1");
        std::string location = "auth://browser";
        std::string joined;
        if (!redir.is_null())
            joined += "redir=" + service_text::escapeQueryValue(text(redir));
        if (!fall.is_null())
            joined += (joined.empty() ? "" : "&") + std::string("fall_to_wv=") + service_text::escapeQueryValue(text(fall));
        response.status = 302;
        response.set_header("Location", joined.empty() ? location : location + "?" + joined);
    } else if (action == "self") {
        response.status = 302;
        // Redirects to this very URL on the request's Host; since only the page address carries a
        // scripted self, the repeat visit consumes the next m_authorize script, so self followed
        // by another answer plays both in turn.
        response.set_header("Location", "https://" + request.get_header_value("Host") + request.target);
    } else {
        // Reached by a scripted action other than page, approve, error, cancel, browser or self.
        response.status = 400;
        response.set_content("unknown action\n", "text/plain");
    }
    record("m_authorize", request, response);
}

void OpenPlatform::errorPage(const httplib::Request& request, httplib::Response& response)
{
    response.set_content(page("错误", "<p>无法使用浏览器登录</p>\n"), "text/html; charset=utf-8");
    record("m_authorize", request, response);
}

void OpenPlatform::me(const httplib::Request& request, httplib::Response& response)
{
    const json answer = next("m_me");
    if (!answerPlainly(answer, response)) {
        json reply;
        if (answer.contains("json")) {
            reply = answer["json"];
        } else {
            std::lock_guard lock(m_lock);
            // Any issued token passes, whatever client it went to, and the reply names that client
            // and user.
            auto found = m_issued.find(query(request, "access_token"));
            if (found != m_issued.end())
                reply = json { { "client_id", found->second.clientId }, { "openid", found->second.openId } };
            else
                reply = json { { "error", 100016 }, { "error_description", "access token check failed" } };
        }
        // Wrapped as callback( ... ); for the error reply and scripted json alike.
        response.set_content("callback( " + reply.dump() + " );\n", "text/plain; charset=utf-8");
    }
    record("m_me", request, response);
}

void OpenPlatform::openApi(const httplib::Request& request, httplib::Response& response)
{
    const json answer = next("openapi");
    if (!answerPlainly(answer, response)) {
        json reply;
        if (answer.contains("json")) {
            reply = answer["json"];
        } else if (auto call = openApiCall(request)) {
            reply = *call;
        } else {
            reply = json { { "ret", 0 }, { "msg", "ok" } };
        }
        response.set_content(reply.dump(), "application/json");
    }
    record("openapi", request, response);
}

// Checks and answers one call from Calls, or gives nullopt when the path or method is not one.
// Checks run in order (token, scope, openid, then required parameters) and the first failure is
// the reply.
std::optional<OpenPlatform::json> OpenPlatform::openApiCall(const httplib::Request& request)
{
    auto found = Calls.find(request.path);
    if (found == Calls.end() || request.method != found->second.method)
        return std::nullopt;
    // The call's values: the query for GET, the form or the multipart fields for POST.
    std::map<std::string, std::string> values;
    const httplib::MultipartFormData* picture = nullptr;
    // For GET only the query counts; for POST the query is ignored, so access_token and openid
    // must be in the body.
    if (request.method == "GET") {
        // With a repeated parameter the last one wins.
        for (const auto& [key, value] : request.params)
            values[key] = value;
    } else if (request.is_multipart_form_data()) {
        // Parts without a filename become values; a file part named picture is kept whole for
        // set_user_face, and its value becomes a placeholder so the required-parameter check
        // passes.
        for (const auto& [name, part] : request.files) {
            if (part.filename.empty())
                values[name] = part.content;
            else if (name == "picture")
                picture = &part;
        }
        if (picture)
            values["picture"] = "(picture)";
    } else {
        // Any POST body that is not multipart is read as form text.
        const json form = fields(request.body);
        for (const auto& item : form.items())
            values[item.key()] = item.value().get<std::string>();
    }
    auto value = [&](const char* key) {
        auto at = values.find(key);
        return at == values.end() ? std::string() : at->second;
    };
    // E.g. /share/add_share needs the permission add_share.
    const std::string permission = request.path.substr(request.path.rfind('/') + 1);
    std::string openId;
    {
        std::lock_guard lock(m_lock);
        auto issued = m_issued.find(value("access_token"));
        if (issued == m_issued.end())
            return json { { "ret", 100014 }, { "msg", "access token check failed" } };
        // An empty scope allows every call.
        if (!issued->second.scope.empty() && !issued->second.scope.contains(permission))
            return json { { "ret", 100030 }, { "msg", "user not authorized this api: " + permission } };
        openId = issued->second.openId;
    }
    // openid must be sent and match the token's user, so a request that leaves out openid fails
    // here.
    if (value("openid") != openId)
        return json { { "ret", 100016 }, { "msg", "openid does not match the access token" } };
    for (const char* key : found->second.required) {
        if (value(key).empty())
            return json { { "ret", 100001 }, { "msg", std::string("missing parameter: ") + key } };
    }

    const std::string& path = request.path;
    if (path == "/user/get_simple_userinfo")
        return json { { "ret", 0 }, { "msg", "" }, { "is_lost", 0 }, { "nickname", "小鸟&lt;飞飞&gt;" }, { "gender", "女" },
            { "figureurl", "http://www.corvo.test/face/" + openId + "/30" }, { "figureurl_1", "http://www.corvo.test/face/" + openId + "/50" },
            { "figureurl_2", "http://www.corvo.test/face/" + openId + "/100" }, { "vip", "1" }, { "level", "5" }, { "is_yellow_year_vip", "0" } };
    if (path == "/photo/list_album")
        return json { { "ret", 0 }, { "msg", "" }, { "albumnum", 2 },
            { "album", json::array({ json { { "albumid", "V10Album0001" }, { "classid", 100 }, { "createtime", 1325376000 }, { "desc", "去年夏天" },
                                         { "name", "旅行" }, { "picnum", 3 }, { "priv", 1 } },
                           json { { "albumid", "V10Album0002" }, { "classid", 101 }, { "createtime", 1328054400 }, { "desc", "" },
                               { "name", "家人" }, { "picnum", 0 }, { "priv", 3 } } }) } };
    if (path == "/photo/list_photo") {
        json photos = json::array();
        // Only the first listed album has photos; any other albumid lists none.
        if (value("albumid") == "V10Album0001") {
            for (int i = 1; i <= 3; ++i)
                photos.push_back({ { "name", "照片" + std::to_string(i) }, { "lloc", "NDN0sggyLjl" + std::to_string(i) }, { "uploaded_time", 1325376000 + i * 60 },
                    { "large_image", { { "url", "http://www.corvo.test/photo/" + std::to_string(i) + "/l" }, { "width", 800 }, { "height", 600 } } } });
        }
        return json { { "ret", 0 }, { "msg", "" }, { "total", photos.size() }, { "photos", photos } };
    }
    if (path == "/share/add_share")
        return json { { "ret", 0 }, { "msg", "" }, { "share_id", "1045920033" } };
    if (path == "/photo/upload_pic")
        return json { { "ret", 0 }, { "msg", "" }, { "albumid", value("albumid").empty() ? "V10Album0001" : value("albumid") }, { "lloc", "NDN0sggyLjlrVPRm" },
            { "sloc", "NDN0sggyLjlrVPRm" }, { "large_url", "http://www.corvo.test/photo/upload/l" }, { "small_url", "http://www.corvo.test/photo/upload/s" },
            { "height", 480 }, { "width", 640 } };
    if (path == "/photo/add_album")
        return json { { "ret", 0 }, { "msg", "" }, { "albumid", "V10Album0003" }, { "classid", 100 }, { "createtime", 1330560000 },
            { "desc", value("albumdesc") }, { "name", value("albumname") }, { "priv", value("priv").empty() ? 1 : std::atoi(value("priv").c_str()) } };
    if (path == "/blog/add_one_blog")
        return json { { "ret", 0 }, { "msg", "" }, { "blogid", "1330560000" } };
    if (path == "/user/check_page_fans")
        return json { { "ret", 0 }, { "msg", "" }, { "isfans", value("page_id") == "1234567" ? 1 : 0 } };
    if (path == "/shuoshuo/add_topic")
        return json { { "ret", 0 }, { "msg", "" }, { "data", { { "id", "b5e8b0f9c2a04c4f" } } } };
    if (path == "/user/get_vip_info")
        return json { { "ret", 0 }, { "msg", "" }, { "is_vip", 1 }, { "vip_level", 3 }, { "is_yearvip", 0 } };
    if (path == "/user/get_vip_rich_info")
        return json { { "ret", 0 }, { "msg", "" }, { "is_vip", 1 }, { "vip_start", "1325376000" }, { "vip_end", "1356998400" }, { "is_yearvip", 0 },
            { "year_vip_start", "0" }, { "year_vip_end", "0" }, { "vip_level", 3 } };
    if (path == "/friends/match_nick_tips_pipit")
        return json { { "ret", 0 }, { "msg", "" },
            { "infos", json::array({ json { { "nick", value("match") + "小明" }, { "openid", "0F1E2D3C4B5A69788796A5B4C3D2E1F0" } },
                           json { { "nick", value("match") + "小红" }, { "openid", "1F2E3D4C5B6A79889706A5B4C3D2E1F0" } } }) } };
    if (path == "/friends/get_intimate_friends_pipit")
        return json { { "ret", 0 }, { "msg", "" },
            { "items", json::array({ json { { "nick", "阿福" }, { "openid", "0F1E2D3C4B5A69788796A5B4C3D2E1F0" } },
                           json { { "nick", "小红" }, { "openid", "1F2E3D4C5B6A79889706A5B4C3D2E1F0" } } }) } };
    // set_user_face
    {
        std::lock_guard lock(m_lock);
        // Every other Calls path has returned above, so only set_user_face gets here; the stored
        // picture is what /control/face serves, and a picture sent as a plain field is stored as
        // its text with no type.
        m_face = picture ? picture->content : value("picture");
        m_face_type = picture ? picture->content_type : std::string();
    }
    return json { { "ret", 0 }, { "msg", "" }, { "figureurl", "http://www.corvo.test/face/" + openId + "/100" } };
}

// Serves the story-sharing page and its send and cancel links; the links end in a 302 to the app's
// sendStory address.
void OpenPlatform::story(const httplib::Request& request, httplib::Response& response, const std::string& link)
{
    // Only the send link consumes a story script; the page and the cancel link always use their
    // defaults.
    const json answer = link == "send" ? next("story") : json::object();
    if (answerPlainly(answer, response)) {
        record("story", request, response);
        return;
    }
    // The app scheme in the final Location is built from oauth_consumer_key.
    const std::string client = query(request, "oauth_consumer_key");
    if (link.empty()) {
        const auto mark = request.target.find('?');
        // The links reuse the page's raw query, ? included, so send sees the same title, token and
        // key the page was opened with.
        const std::string back = mark == std::string::npos ? std::string() : request.target.substr(mark);
        std::string body = "<h3>" + service_text::escapeHtml(query(request, "title")) + "</h3>\n<p>" + service_text::escapeHtml(query(request, "summary"))
            + "</p>\n";
        const std::string receivers = query(request, "receiver");
        if (!receivers.empty())
            body += "<p>发给 " + std::to_string(std::count(receivers.begin(), receivers.end(), ',') + 1) + " 位好友</p>\n";
        body += "<p><a href=\"/open/mobile/sendstory/send" + back + "\">发送</a></p>\n";
        body += "<p><a href=\"/open/mobile/sendstory/cancel" + back + "\">取消</a></p>\n";
        response.set_content(page("分享", body), "text/html; charset=utf-8");
        record("story", request, response);
        return;
    }
    std::string result = link == "cancel" ? "cancel" : "success";
    std::string extra;
    if (link == "send") {
        bool known;
        {
            std::lock_guard lock(m_lock);
            // Any issued token passes, whichever client it was issued to.
            known = m_issued.count(query(request, "access_token")) > 0;
        }
        if (!known) {
            result = "fail";
            extra = "&ret=100014";
        } else if (query(request, "title").empty()) {
            result = "fail";
            extra = "&ret=100001";
        }
        if (answer.contains("result"))
            result = text(answer["result"]);
    }
    response.status = 302;
    response.set_header("Location", "corvo" + client + "://sendStory?result=" + service_text::escapeQueryValue(result) + extra);
    record("story", request, response);
}

} // namespace corvo_open_platform
