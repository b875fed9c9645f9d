/*
 * Serves a loopback imitation of the share open API, keeping tokens, shares, links, statistics and
 * exchanges in SQLite, which is in memory unless a path is given. addRoutes is called once per
 * server and installs a logger, a pre-routing step that hides multipart Content-Type from the
 * library, an exception handler and the routes. Each API route goes through the `api` wrapper,
 * which checks the scheme, takes the State mutex and may spoil the reply as /_control/next asked.
 * Handlers read their parameters through allParams, which merges query and body. The control
 * routes exist only on the http server, and release() wakes replies held by the stall mode.
 */
#include "tools/share-open-api/open_api.h"
#include "tools/service-text/service_text.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

namespace shareapi {

namespace {

using json = nlohmann::json;
using Params = std::map<std::string, std::string>;
using service_text::escapeHtml;
using service_text::escapeQueryValue;
using service_text::hexValue;

// The platforms a media_type may name; authorisation, approval, token exchange and /_control/token
// refuse any other with code 4.
const std::set<std::string> Platforms { "strandpipit", "kaixin", "kkdenglu", "kkpipit" };
// The statistics and conversion calls name the channel the link went out on.
const std::set<std::string> Channels { "palaver", "email", "sms" };
// The only API key the service knows, the one the application registers with.
constexpr const char* ClientId = "Qe7rWb2NpL4vXz9TkH3sJd6F";

// Percent escapes decoded; a broken escape stays as it is. `plusIsSpace` for form bodies.
std::string decode(std::string_view text, bool plusIsSpace)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A '%' needs two hex digits after it: "%41" becomes "A", while a trailing "%4" or "%zz"
        // is copied unchanged.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

// Pairs of a query or form body; a later key wins.
Params parsePairs(std::string_view text, bool plusIsSpace)
{
    // Splits on '&' before decoding, so an escaped "%26" or "%3D" stays inside its key or value;
    // empty pieces are skipped and a piece without '=' gets an empty value. For example
    // "a=1&&b&a=2" gives a="2" and b="".
    Params params;
    while (!text.empty()) {
        auto end = text.find('&');
        auto piece = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (piece.empty())
            continue;
        auto equals = piece.find('=');
        std::string key = decode(piece.substr(0, equals), plusIsSpace);
        std::string value = equals == std::string_view::npos ? std::string() : decode(piece.substr(equals + 1), plusIsSpace);
        params[key] = value;
    }
    return params;
}

double nowSeconds()
{
    // Seconds since the epoch as a double, the unit in which the tokens table stores expiry.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

// Outside the anonymous namespace: the service's state holds one, and a member of a named type
// may not be of a file-local one.
class Database {
public:
    // An empty path opens a private in-memory database, so nothing outlasts the process; the
    // tables are created only when missing, so an existing file keeps its rows. A failure to open
    // throws, so the OpenApi constructor throws too.
    explicit Database(const std::string& path)
    {
        if (sqlite3_open(path.empty() ? ":memory:" : path.c_str(), &m_db) != SQLITE_OK)
            throw std::runtime_error("cannot open the database");
        exec("CREATE TABLE IF NOT EXISTS tokens (token TEXT PRIMARY KEY, media_type TEXT, uid TEXT, expires REAL, revoked INTEGER DEFAULT 0);"
             "CREATE TABLE IF NOT EXISTS shares (id INTEGER PRIMARY KEY, media_types TEXT, url TEXT, content TEXT, pic_url TEXT,"
             " pic BLOB, pic_name TEXT, pic_type TEXT, scheme TEXT);"
             "CREATE TABLE IF NOT EXISTS links (id INTEGER PRIMARY KEY, url TEXT, media_type TEXT);"
             "CREATE TABLE IF NOT EXISTS statistics (id INTEGER PRIMARY KEY, url TEXT, media_type TEXT);"
             "CREATE TABLE IF NOT EXISTS exchanges (id INTEGER PRIMARY KEY, media_type TEXT, media_token TEXT, media_uid TEXT);");
    }
    ~Database() { sqlite3_close(m_db); }

    void exec(const char* sql)
    {
        char* message = nullptr;
        // The message is allocated by SQLite and has to be freed with sqlite3_free before its text
        // is thrown.
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message ? message : "error";
            sqlite3_free(message);
            throw std::runtime_error(text);
        }
    }

    // Runs `sql` with text, real or blob bindings in order; rows come back as strings.
    using Value = std::variant<std::string, double, std::vector<uint8_t>>;
    // Bindings go to ?1, ?2… in vector order, and SQLITE_TRANSIENT makes SQLite copy them, so
    // temporaries in the braced list may die after binding. Each column is read as raw bytes: a
    // REAL comes back in its text form (read again with stod), an integer such as revoked as "0"
    // or "1", and NULL as an empty string.
    std::vector<std::vector<std::string>> query(const char* sql, const std::vector<Value>& bindings = {})
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        for (size_t i = 0; i < bindings.size(); ++i) {
            int index = static_cast<int>(i + 1);
            // The variant's alternative picks the binding call: string as text, double as real,
            // byte vector as blob.
            if (auto* text = std::get_if<std::string>(&bindings[i]))
                sqlite3_bind_text(statement, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
            else if (auto* number = std::get_if<double>(&bindings[i]))
                sqlite3_bind_double(statement, index, *number);
            else {
                auto& bytes = std::get<std::vector<uint8_t>>(bindings[i]);
                sqlite3_bind_blob(statement, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
            }
        }
        std::vector<std::vector<std::string>> rows;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, c));
                // The length comes from sqlite3_column_bytes, not a terminator, so pictures with
                // zero bytes survive whole.
                row.emplace_back(bytes ? std::string(bytes, static_cast<size_t>(sqlite3_column_bytes(statement, c))) : std::string());
            }
            rows.push_back(std::move(row));
        }
        // The statement is finalised before the result is checked, so a failing step still
        // releases it.
        sqlite3_finalize(statement);
        // Any end other than SQLITE_DONE, such as a duplicate primary key, throws; in a handler
        // the exception handler turns that into a 500 reply with code 2.
        if (rc != SQLITE_DONE)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return rows;
    }
    // Callers read this right after their INSERT while holding the state mutex, so no other insert
    // on the connection comes between.
    long long lastId() { return sqlite3_last_insert_rowid(m_db); }

private:
    sqlite3* m_db = nullptr;
};

// Everything the routes of both servers share. The http and https servers run on their own
// threads, so every handler that touches this state holds `mutex` first.
struct OpenApi::State {
    explicit State(Settings s)
        : settings(std::move(s))
        , db(settings.database)
    {
    }

    Settings settings;
    std::mutex mutex;
    Database db;
    // Seeded once from random_device, so tokens differ from one run to the next.
    std::mt19937_64 random { std::random_device {}() };
    // How the next API reply is spoilt ("" for not at all).
    std::string nextMode;
    // Platforms named by /_control/leave_out; batch shares leave them out of "success". Nothing in
    // the routes removes an entry.
    std::set<std::string> leftOutOfBatch;
    std::condition_variable released;
    // Set by release() and never reset, so a stall that starts after release() returns at once.
    bool releasing = false;
    // Replies held by the stall mode now.
    int stalled = 0;

    // The prefix followed by 24 characters drawn from the 36 lower-case letters and digits.
    std::string newToken(const std::string& prefix)
    {
        static const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
        std::string token = prefix;
        for (int i = 0; i < 24; ++i)
            token += letters[random() % 36];
        return token;
    }

    // A token for `mediaType` valid for `lifetime` seconds, as a token reply.
    json issue(const std::string& mediaType, long lifetime, const std::string& uid = "")
    {
        // The prefix is "2.", the platform's first two letters and ".", e.g. "2.ka." for "kaixin";
        // "kkdenglu" and "kkpipit" share "2.kk.", so the platform is always read back from the
        // table, never from the token.
        std::string token = newToken("2." + mediaType.substr(0, 2) + ".");
        db.query("INSERT INTO tokens (token, media_type, uid, expires) VALUES (?, ?, ?, ?)",
            { token, mediaType, uid, nowSeconds() + static_cast<double>(lifetime) });
        // The session key and secret are fresh random strings that are not stored; later calls
        // check only the access token.
        return json { { "access_token", token }, { "session_key", newToken("sk.") }, { "session_secret", newToken("ss.") }, { "expires_in", lifetime } };
    }

    // 0 when the token is good for `mediaType` (any platform when empty), else the error code.
    int checkToken(const std::string& token, const std::string& mediaType = "")
    {
        // An unknown or revoked token, or one of another platform when `mediaType` is given, gives
        // 110; only a token that passes those is tested for expiry. With lifetime 0 the expiry
        // equals the issue time, so any later check gives 111.
        auto rows = db.query("SELECT media_type, expires, revoked FROM tokens WHERE token = ?", { token });
        if (rows.empty() || rows[0][2] == "1" || (!mediaType.empty() && rows[0][0] != mediaType))
            return 110;
        if (std::stod(rows[0][1]) <= nowSeconds())
            return 111;
        return 0;
    }
    bool isRevoked(const std::string& token)
    {
        auto rows = db.query("SELECT revoked FROM tokens WHERE token = ?", { token });
        // An unknown token counts as not revoked, so a batch passes it on to checkToken, which
        // refuses it with 110.
        return !rows.empty() && rows[0][0] == "1";
    }
    std::string platformOf(const std::string& token)
    {
        auto rows = db.query("SELECT media_type FROM tokens WHERE token = ?", { token });
        // Empty for an unknown token; callers use it only on tokens already found by checkToken or
        // isRevoked.
        return rows.empty() ? std::string() : rows[0][0];
    }
};

namespace {

void reply(httplib::Response& res, const json& body, int status = 200)
{
    res.status = status;
    // nlohmann's dump() with its default strict handler throws on a string that is not UTF-8,
    // which the exception handler answers with 500.
    res.set_content(body.dump(), "application/json; charset=utf-8");
}

void fail(httplib::Response& res, int code, const std::string& message, int status = 400)
{
    // Error replies carry error_code and error_msg, with HTTP status 400 unless another is given.
    reply(res, json { { "error_code", code }, { "error_msg", message } }, status);
}

std::string rawQuery(const httplib::Request& req)
{
    // The undecoded text after '?', so parsePairs decides how to decode it (with '+' literal) and
    // the log shows it as sent.
    auto mark = req.target.find('?');
    return mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
}

// One multipart part; `filename` is empty for a text field, which is how allParams tells fields
// from files.
struct Part {
    std::string name, filename, contentType, content;
};

// The header under which the pre-routing handler keeps a multipart request's real Content-Type.
constexpr const char* OriginalContentType = "X-Original-Content-Type";

std::string lowered(std::string text)
{
    for (auto& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return std::string(text);
}

// Reads the saved header rather than Content-Type, which the pre-routing handler has replaced by
// then.
bool isMultipart(const httplib::Request& req) { return lowered(req.get_header_value(OriginalContentType)).starts_with("multipart/form-data"); }

// The parts of a multipart body, read here rather than by the server library, which refuses
// part headers it does not know (Content-Transfer-Encoding among them). Nullopt when malformed.
std::optional<std::vector<Part>> multipartParts(const httplib::Request& req)
{
    std::string type = req.get_header_value(OriginalContentType);
    // "boundary=" is searched in a lowered copy but cut from the original text, whose positions
    // match, because the boundary itself is case-sensitive.
    auto at = lowered(type).find("boundary=");
    if (at == std::string::npos)
        return std::nullopt;
    std::string boundary = trimmed(type.substr(at + 9));
    if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"')
        boundary = boundary.substr(1, boundary.size() - 2);
    if (boundary.empty())
        return std::nullopt;
    const std::string& body = req.body;
    const std::string delimiter = "--" + boundary;
    // Anything before the first delimiter is a preamble and is skipped.
    size_t pos = body.find(delimiter);
    if (pos == std::string::npos)
        return std::nullopt;
    std::vector<Part> parts;
    pos += delimiter.size();
    for (;;) {
        // After a delimiter, "--" closes the body and CRLF opens another part; anything else, or a
        // part lacking its following delimiter, makes the whole body malformed. For
        // "--B\r\nhead\r\n\r\nx\r\n--B--" one part with content "x" comes back.
        if (body.compare(pos, 2, "--") == 0)
            return parts;
        if (body.compare(pos, 2, "\r\n") != 0)
            return std::nullopt;
        pos += 2;
        // A part's headers end at the first blank line, and each header line needs a colon, else
        // the whole body is refused.
        auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string::npos)
            return std::nullopt;
        Part part;
        std::string_view headers(body.data() + pos, headersEnd - pos);
        while (!headers.empty()) {
            auto end = headers.find("\r\n");
            auto line = headers.substr(0, end);
            headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
            auto colon = line.find(':');
            if (colon == std::string_view::npos)
                return std::nullopt;
            std::string name = lowered(std::string(line.substr(0, colon)));
            std::string value = trimmed(line.substr(colon + 1));
            if (name == "content-type") {
                part.contentType = value;
            } else if (name == "content-disposition") {
                // The disposition is split on ';'; only name and filename are kept, and pieces
                // without '=' such as the leading "form-data" are skipped.
                std::stringstream pieces(value);
                for (std::string piece; std::getline(pieces, piece, ';');) {
                    auto equals = piece.find('=');
                    if (equals == std::string::npos)
                        continue;
                    std::string key = lowered(trimmed(piece.substr(0, equals)));
                    std::string text = trimmed(piece.substr(equals + 1));
                    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
                        text = text.substr(1, text.size() - 2);
                    if (key == "name")
                        part.name = text;
                    else if (key == "filename")
                        part.filename = text;
                }
            }
        }
        auto contentStart = headersEnd + 4;
        // The content stops before the CRLF that precedes the next delimiter, so that CRLF is not
        // part of it; the content itself may hold any bytes.
        auto next = body.find("\r\n" + delimiter, contentStart);
        if (next == std::string::npos)
            return std::nullopt;
        part.content = body.substr(contentStart, next - contentStart);
        parts.push_back(std::move(part));
        // Steps over the CRLF and the delimiter, so the loop's first test sees either "--" or the
        // CRLF of the next part.
        pos = next + 2 + delimiter.size();
    }
}

// The query's values, then the body's (form or multipart text parts), the body winning.
Params allParams(const httplib::Request& req)
{
    // Query values first, then body values replacing them: "?content=a" with a form body
    // "content=b" gives "b". Multipart file parts are left out, and a malformed multipart body
    // contributes nothing, leaving the query alone.
    Params params = parsePairs(rawQuery(req), false);
    if (isMultipart(req)) {
        if (auto parts = multipartParts(req))
            for (const auto& part : *parts)
                if (part.filename.empty() && !part.name.empty())
                    params[part.name] = part.content;
    } else if (!req.body.empty()) {
        for (auto& [key, value] : parsePairs(req.body, true))
            params[key] = value;
    }
    return params;
}

std::string value(const Params& params, const std::string& key)
{
    // A missing key reads as "", so handlers treat an empty value and an absent one alike.
    auto found = params.find(key);
    return found == params.end() ? std::string() : found->second;
}

} // namespace

OpenApi::OpenApi(Settings settings)
    : m_state(std::make_unique<State>(std::move(settings)))
{
}

OpenApi::~OpenApi() = default;

void OpenApi::release()
{
    // Set under the mutex so a stalled reply cannot miss the notification between testing its
    // predicate and waiting; each held reply then answers 503.
    std::lock_guard lock(m_state->mutex);
    m_state->releasing = true;
    m_state->released.notify_all();
}

void OpenApi::addRoutes(httplib::Server& server, const std::string& scheme)
{
    // Handlers capture `state` by reference, so this OpenApi has to outlive the servers' handling
    // of requests; the origins built from settings.host are fixed for this server's routes.
    State& state = *m_state;
    const std::string origin = scheme + "://" + state.settings.host;
    const std::string httpOrigin = "http://" + state.settings.host;
    const std::string httpsOrigin = "https://" + state.settings.host;

    server.set_logger([scheme](const httplib::Request& req, const httplib::Response& res) {
        // One JSON log line per request, showing a multipart request's original Content-Type
        // rather than the replacement.
        json line { { "scheme", scheme }, { "method", req.method }, { "path", req.path }, { "status", res.status },
            { "query", rawQuery(req) }, { "content_type", req.has_header(OriginalContentType) ? req.get_header_value(OriginalContentType) : req.get_header_value("Content-Type") } };
        // The replace error handler keeps non-UTF-8 bytes in a path or query from throwing inside
        // the logger.
        std::fprintf(stderr, "%s\n", line.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
        std::fflush(stderr);
    });
    // Multipart bodies reach the handlers whole, to be read by multipartParts().
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The hook gets a const request before the body is read; swapping the header then makes
        // the library keep a multipart body as plain bytes instead of splitting it into parts
        // itself.
        auto& request = const_cast<httplib::Request&>(req);
        auto type = request.get_header_value("Content-Type");
        if (lowered(type).starts_with("multipart/")) {
            // erase removes every Content-Type header, so only the octet-stream one stays.
            request.headers.erase("Content-Type");
            request.headers.emplace("Content-Type", "application/octet-stream");
            request.headers.emplace(OriginalContentType, type);
        }
        // Unhandled lets normal routing go on to the registered handlers.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Any exception from a handler, such as a database error or a failed number conversion,
    // becomes a JSON error with code 2 and status 500.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        fail(res, 2, "Service temporarily unavailable", 500);
    });

    // A route of the open API: answered over its own scheme only, and spoilt as the control
    // route asked for the next call.
    auto api = [&state, scheme](const std::string& routeScheme, auto handler) {
        return [&state, scheme, routeScheme, handler](const httplib::Request& req, httplib::Response& res) {
            // The scheme is checked before the mode is taken, so a call on the wrong scheme gets
            // 403 and leaves a pending spoil for the next proper call.
            if (scheme != routeScheme) {
                fail(res, 403, "use " + routeScheme, 403);
                return;
            }
            std::unique_lock lock(state.mutex);
            // Taking the mode clears it, so each spoil hits one API call, whichever arrives first;
            // control routes never consume it.
            std::string mode = std::exchange(state.nextMode, std::string());
            if (mode == "stall") {
                // Holds the reply until the client gives up or the service stops.
                ++state.stalled;
                // wait_for releases the mutex while waiting, so other requests go on; the wait
                // ends on release() or after 30 seconds, and both answer 503. `stalled` lets
                // /_control/state report the held replies.
                state.released.wait_for(lock, std::chrono::seconds(30), [&] { return state.releasing; });
                --state.stalled;
                fail(res, 2, "Service temporarily unavailable", 503);
                return;
            }
            // Each spoil serves a reply a client has to reject: a top-level array, values of the
            // wrong types, cut-off JSON, an empty body, or an HTML 500. The handler is not run, so
            // nothing is stored.
            if (mode == "array") {
                reply(res, json::array({ json { { "error_code", 110 } } }));
                return;
            }
            if (mode == "wrong_types") {
                reply(res, json { { "url", 5 }, { "access_token", 7 }, { "expires_in", "soon" }, { "session_key", json::array() }, { "success", 3 },
                               { "name", json::object() } });
                return;
            }
            if (mode == "truncated") {
                res.set_content(R"({"url":"http://x.test/a","access_token":"2.)", "application/json");
                return;
            }
            if (mode == "empty") {
                res.set_content("", "application/json");
                return;
            }
            if (mode == "html500") {
                res.status = 500;
                res.set_content("<html><head><title>500 Internal Server Error</title></head><body>oops</body></html>", "text/html");
                return;
            }
            // Only an unspoilt call reaches its handler, with parameters merged while the lock is
            // held.
            handler(req, res, allParams(req));
        };
    };

    // ---- authorisation page (https), with its success and error addresses
    server.Get("/social/oauth/2.0/authorize", api("https", [&state, httpsOrigin, httpOrigin](const httplib::Request&, httplib::Response& res, const Params& p) {
        std::string redirect = value(p, "redirect_uri");
        std::string mediaType = value(p, "media_type");
        std::string errorAddress = httpOrigin + "/social/oauth/2.0/error";
        // Only response_type "token" and exactly the https login_success address pass; anything
        // else is a 400 JSON error rather than a redirect.
        if (value(p, "response_type") != "token" || redirect != httpsOrigin + "/oauth/2.0/login_success") {
            fail(res, 100, "Missing parameter");
            return;
        }
        // client_id is tested before the platform: a good client_id with media_type "x" redirects
        // to ".../social/oauth/2.0/error?error_code=4".
        int refused = value(p, "client_id") != ClientId ? 101 : !Platforms.count(mediaType) ? 4 : 0;
        if (refused) {
            res.set_redirect(errorAddress + "?error_code=" + std::to_string(refused), 302);
            return;
        }
        // The approve link is rebuilt from escaped values, so it carries only media_type and
        // redirect_uri.
        std::string query = "media_type=" + escapeQueryValue(mediaType) + "&redirect_uri=" + escapeQueryValue(redirect);
        if (state.settings.approveAtOnce) {
            res.set_redirect(httpsOrigin + "/social/oauth/2.0/authorize/approve?" + query, 302);
            return;
        }
        // The query goes through escapeHtml as well, since its '&' sits inside an attribute; the
        // cancel link leads to the error page with code 150.
        res.set_content("<!DOCTYPE html><html><head><title>授权登录</title></head><body><h1>" + escapeHtml(mediaType) + "</h1>"
                "<a id=\"approve\" href=\"/social/oauth/2.0/authorize/approve?" + escapeHtml(query) + "\">登录并授权</a> "
                "<a id=\"cancel\" href=\"" + escapeHtml(errorAddress) + "?error_code=150\">取消</a></body></html>",
            "text/html; charset=utf-8");
    }));
    // Approval checks only the platform, then issues a token and puts it in the fragment of the
    // login_success address.
    server.Get("/social/oauth/2.0/authorize/approve", api("https", [&state, httpsOrigin](const httplib::Request&, httplib::Response& res, const Params& p) {
        std::string mediaType = value(p, "media_type");
        if (!Platforms.count(mediaType)) {
            fail(res, 4, "Third platform error");
            return;
        }
        json token = state.issue(mediaType, state.settings.tokenLifetime);
        // The fragment values need no escaping: newToken builds them from letters, digits and
        // dots, and the platform part comes from Platforms.
        res.set_redirect(httpsOrigin + "/oauth/2.0/login_success#access_token=" + token["access_token"].get<std::string>() + "&session_key="
                + token["session_key"].get<std::string>() + "&session_secret=" + token["session_secret"].get<std::string>()
                + "&expires_in=" + std::to_string(state.settings.tokenLifetime),
            302);
    }));
    server.Get("/oauth/2.0/login_success", api("https", [](const httplib::Request&, httplib::Response& res, const Params&) {
        res.set_content("<!DOCTYPE html><html><head><title>登录成功</title></head><body>ok</body></html>", "text/html; charset=utf-8");
    }));
    server.Get("/social/oauth/2.0/error", api("http", [](const httplib::Request&, httplib::Response& res, const Params& p) {
        // The code is shown escaped, since it comes straight from the query.
        res.set_content("<!DOCTYPE html><html><head><title>授权失败</title></head><body>" + escapeHtml(value(p, "error_code")) + "</body></html>",
            "text/html; charset=utf-8");
    }));
    // Where the Pipit client's sign-on lands in a browser.
    server.Get("/social/oauth/2.0/receiver", api("http", [](const httplib::Request&, httplib::Response& res, const Params&) {
        res.set_content("<!DOCTYPE html><html><head><title>Pipit</title></head><body>ok</body></html>", "text/html; charset=utf-8");
    }));

    // ---- token exchange (https, POST)
    server.Post("/social/oauth/2.0/token", api("https", [&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        // Tests in order: grant_type and media_token give 100, client_id 101, platform 4; only
        // then is the exchange recorded and a token bound to media_uid issued.
        std::string mediaType = value(p, "media_type");
        if (value(p, "grant_type") != "media_token" || value(p, "media_token").empty()) {
            fail(res, 100, "Missing parameter");
            return;
        }
        if (value(p, "client_id") != ClientId) {
            fail(res, 101, "Invalid api key");
            return;
        }
        if (!Platforms.count(mediaType)) {
            fail(res, 4, "Third platform error");
            return;
        }
        // Every accepted exchange is recorded for /_control/state to report.
        state.db.query("INSERT INTO exchanges (media_type, media_token, media_uid) VALUES (?, ?, ?)",
            { mediaType, value(p, "media_token"), value(p, "media_uid") });
        reply(res, state.issue(mediaType, state.settings.tokenLifetime, value(p, "media_uid")));
    }));

    // ---- user information (https, GET)
    server.Get("/social/api/2.0/user/info", api("https", [&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        std::string token = value(p, "access_token");
        if (token.empty()) {
            fail(res, 100, "Missing parameter");
            return;
        }
        // No platform is passed, so a good token of any platform works; an expired one gives 111
        // with "Session expired".
        if (int code = state.checkToken(token)) {
            fail(res, code, code == 111 ? "Session expired" : "invalid token");
            return;
        }
        std::string platform = state.platformOf(token);
        // The reply names the token's platform; uid is the fixed "10001".
        reply(res, json { { "media_type", platform }, { "name", "快递用户 " + platform }, { "headurl", "http://" + state.settings.host + "/head/1.png" },
                       { "uid", "10001" } });
    }));

    // ---- shares (https, POST; the upload forms multipart)
    auto share = [&state](bool batch, bool upload) {
        return [&state, batch, upload](const httplib::Request& req, httplib::Response& res, const Params& p) {
            std::vector<uint8_t> picture;
            std::string pictureName, pictureType;
            if (upload) {
                // A form body sent to an upload route is refused with 100, as is a multipart body
                // without a non-empty "pic" part.
                auto parts = isMultipart(req) ? multipartParts(req) : std::nullopt;
                if (!parts) {
                    fail(res, 100, "Missing parameter");
                    return;
                }
                auto file = std::find_if(parts->begin(), parts->end(), [](const Part& part) { return part.name == "pic"; });
                if (file == parts->end() || file->content.empty()) {
                    fail(res, 100, "Missing parameter");
                    return;
                }
                picture.assign(file->content.begin(), file->content.end());
                pictureName = file->filename;
                // The picture's name and type come from that part's own headers.
                pictureType = file->contentType;
            }
            std::vector<std::string> tokens;
            // Single shares split on commas too; "a," gives just "a", while an empty parameter
            // gives no tokens and fails with 100.
            std::stringstream list(value(p, batch ? "access_tokens" : "access_token"));
            for (std::string token; std::getline(list, token, ',');)
                tokens.push_back(token);
            if (tokens.empty() || value(p, "content").empty()) {
                fail(res, 100, "Missing parameter");
                return;
            }
            std::vector<std::string> platforms;
            std::set<std::string> revoked;
            // Tokens are checked in order, and the first bad one fails the whole request with its
            // code, storing nothing; in a batch a revoked token is passed over before checkToken
            // could refuse it with 110.
            for (const auto& token : tokens) {
                // A batch publishes past a token the service revoked: that platform is left
                // out of "success", as a platform that refused the post.
                if (batch && state.isRevoked(token)) {
                    platforms.push_back(state.platformOf(token));
                    revoked.insert(platforms.back());
                    continue;
                }
                if (int code = state.checkToken(token)) {
                    fail(res, code, code == 111 ? "Session expired" : "invalid token");
                    return;
                }
                platforms.push_back(state.platformOf(token));
            }
            std::string joined, published;
            // `joined` lists each token's platform in order, repeats kept; `published` drops
            // left-out and revoked platforms. Tokens for kaixin (revoked) and kkpipit give
            // "kaixin,kkpipit" and success "kkpipit". Revocation is by platform, so another token
            // of a revoked platform is dropped too.
            for (const auto& platform : platforms) {
                joined += (joined.empty() ? "" : ",") + platform;
                if (!state.leftOutOfBatch.count(platform) && !revoked.count(platform))
                    published += (published.empty() ? "" : ",") + platform;
            }
            // The scheme is stored as "https" because these routes answer only over https.
            state.db.query("INSERT INTO shares (media_types, url, content, pic_url, pic, pic_name, pic_type, scheme) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                { joined, value(p, "url"), value(p, "content"), value(p, "pic_url"), picture, pictureName, pictureType, std::string("https") });
            auto id = state.db.lastId();
            if (batch)
                reply(res, json { { "id", id }, { "success", published } });
            else
                reply(res, json { { "id", id }, { "media_type", joined } });
        };
    };
    server.Post("/social/api/2.0/share", api("https", share(false, false)));
    server.Post("/social/api/2.0/share/upload", api("https", share(false, true)));
    server.Post("/social/api/2.0/share_batch", api("https", share(true, false)));
    server.Post("/social/api/2.0/share_batch/upload", api("https", share(true, true)));

    // ---- link conversion and statistics (http, GET)
    auto channelCall = [&state, httpOrigin](bool convert) {
        // client_id is tested first (101), then url and a known channel (100); conversion stores a
        // link and answers a short address on the http origin, statistics only record the call.
        return [&state, httpOrigin, convert](const httplib::Request&, httplib::Response& res, const Params& p) {
            std::string url = value(p, "url");
            std::string channel = value(p, "media_type");
            if (value(p, "client_id") != ClientId) {
                fail(res, 101, "Invalid api key");
                return;
            }
            if (url.empty() || !Channels.count(channel)) {
                fail(res, 100, "Missing parameter");
                return;
            }
            if (convert) {
                state.db.query("INSERT INTO links (url, media_type) VALUES (?, ?)", { url, channel });
                reply(res, json { { "url", httpOrigin + "/s/" + std::to_string(state.db.lastId()) } });
            } else {
                state.db.query("INSERT INTO statistics (url, media_type) VALUES (?, ?)", { url, channel });
                reply(res, json { { "result", "ok" } });
            }
        };
    };
    server.Get("/social/api/2.0/share/back/url", api("http", channelCall(true)));
    server.Get("/social/api/2.0/share/statistics", api("http", channelCall(false)));
    // The short links lead to the link they stand for.
    server.Get(R"(/s/(\d{1,12}))", [&state](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(state.mutex);
        auto rows = state.db.query("SELECT url FROM links WHERE id = ?", { req.matches[1].str() });
        if (rows.empty())
            fail(res, 100, "no such link", 404);
        else
            res.set_redirect(rows[0][0], 302);
    });

    // ---- the private control route (http only)
    if (scheme != "http")
        return;
    // Control handlers take the same mutex but no spoil mode and no scheme check; only the http
    // server registers them.
    auto control = [&state](auto handler) {
        return [&state, handler](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(state.mutex);
            handler(req, res, allParams(req));
        };
    };
    server.Post("/_control/token", control([&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        std::string mediaType = value(p, "media_type");
        if (!Platforms.count(mediaType)) {
            fail(res, 4, "Third platform error");
            return;
        }
        // Tokens minted here have an empty uid. stol reads a leading number, so "30x" gives 30 and
        // "x" fails with 100; a negative lifetime such as -5 sets expiry in the past, so the token
        // checks as 111 at once.
        std::string lifetime = value(p, "lifetime");
        long seconds = state.settings.tokenLifetime;
        try {
            if (!lifetime.empty())
                seconds = std::stol(lifetime);
        } catch (const std::exception&) {
            fail(res, 100, "bad lifetime");
            return;
        }
        reply(res, state.issue(mediaType, seconds));
    }));
    server.Post("/_control/expire", control([&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        // Expiry one second in the past makes the next check give 111; an unknown token changes
        // nothing, and the reply is still ok.
        state.db.query("UPDATE tokens SET expires = ? WHERE token = ?", { nowSeconds() - 1, value(p, "token") });
        reply(res, json { { "result", "ok" } });
    }));
    server.Post("/_control/revoke", control([&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        state.db.query("UPDATE tokens SET revoked = 1 WHERE token = ?", { value(p, "token") });
        reply(res, json { { "result", "ok" } });
    }));
    server.Post("/_control/leave_out", control([&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        // Any media_type is accepted here, an empty one included, without checking Platforms.
        state.leftOutOfBatch.insert(value(p, "media_type"));
        reply(res, json { { "result", "ok" } });
    }));
    server.Post("/_control/next", control([&state](const httplib::Request&, httplib::Response& res, const Params& p) {
        // The empty mode is allowed so a pending spoil can be cleared.
        static const std::set<std::string> modes { "", "array", "wrong_types", "truncated", "empty", "html500", "stall" };
        std::string mode = value(p, "mode");
        if (!modes.count(mode)) {
            fail(res, 100, "unknown mode");
            return;
        }
        state.nextMode = mode;
        reply(res, json { { "result", "ok" } });
    }));
    // What the service has seen, for tests to compare with what the client meant to send.
    server.Get("/_control/state", control([&state](const httplib::Request&, httplib::Response& res, const Params&) {
        // Rows come in insertion order; length(pic) is NULL or 0 for a share without a picture,
        // and both give pic_bytes 0.
        json shares = json::array();
        for (auto& row : state.db.query("SELECT id, media_types, url, content, pic_url, length(pic), pic_name, pic_type FROM shares ORDER BY id"))
            shares.push_back(json { { "id", std::stoll(row[0]) }, { "media_types", row[1] }, { "url", row[2] }, { "content", row[3] }, { "pic_url", row[4] },
                { "pic_bytes", row[5].empty() ? 0 : std::stoll(row[5]) }, { "pic_name", row[6] }, { "pic_type", row[7] } });
        json statistics = json::array();
        for (auto& row : state.db.query("SELECT url, media_type FROM statistics ORDER BY id"))
            statistics.push_back(json { { "url", row[0] }, { "media_type", row[1] } });
        json links = json::array();
        for (auto& row : state.db.query("SELECT url, media_type FROM links ORDER BY id"))
            links.push_back(json { { "url", row[0] }, { "media_type", row[1] } });
        json exchanges = json::array();
        for (auto& row : state.db.query("SELECT media_type, media_token, media_uid FROM exchanges ORDER BY id"))
            exchanges.push_back(json { { "media_type", row[0] }, { "media_token", row[1] }, { "media_uid", row[2] } });
        reply(res, json { { "shares", shares }, { "statistics", statistics }, { "links", links }, { "exchanges", exchanges }, { "stalled", state.stalled } });
    }));
    server.Get(R"(/_control/picture/(\d{1,12}))", control([&state](const httplib::Request& req, httplib::Response& res, const Params&) {
        // Answers the picture's bytes as stored, or 404 when the share is unknown or has no
        // picture.
        auto rows = state.db.query("SELECT pic FROM shares WHERE id = ?", { req.matches[1].str() });
        if (rows.empty() || rows[0][0].empty())
            fail(res, 100, "no picture", 404);
        else
            res.set_content(rows[0][0], "application/octet-stream");
    }));
}

} // namespace shareapi
