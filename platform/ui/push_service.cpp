/*
 * Keeps a per-device push token on disk, answers registration on the main run loop, and delivers
 * payloads, either handed in by tests or fetched by polling a local HTTP channel. deviceToken
 * reads or creates the token under an exclusive folder lock. registerDevice defers its answer with
 * detail::later and, on success with a channel URL, starts polling. Each poll is a one-shot timer
 * that sends a request carrying the hex token, parses the JSON answer with JSONReader, hands each
 * dictionary payload to hand and schedules the next timer. m_generation, bumped by stopPolling,
 * makes stale timers and responses do nothing.
 */
#include "platform/ui/push_service.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_lock.h"
#include "platform/foundation/number.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/net/url_connection.h"
#include "platform/ui/internal.h"
#include "platform/foundation/hex_digit.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <sys/file.h>
#include <unistd.h>

namespace ui {

namespace {

constexpr size_t tokenLength = 32;

// The channel's answers are small JSON documents; this reader takes exactly RFC 8259 JSON
// (nesting limited, so a hostile answer cannot exhaust the stack) and builds ns values.
class JSONReader {
public:
    explicit JSONReader(std::string_view text) : m_text(text) { }

    // Anything but whitespace after the value makes the whole document nil, so "[1] x" is
    // rejected.
    ns::Id readDocument()
    {
        ns::Id value = readValue(0);
        skipSpace();
        return value && m_pos == m_text.size() ? value : nullptr;
    }

private:
    static constexpr int maximumDepth = 64;

    void skipSpace()
    {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' || m_text[m_pos] == '\n' || m_text[m_pos] == '\r'))
            ++m_pos;
    }
    bool take(char c)
    {
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == c) {
            ++m_pos;
            return true;
        }
        return false;
    }
    bool literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        m_pos += word.size();
        return true;
    }

    ns::Id readValue(int depth)
    {
        // The root is depth 0 and each container adds one, so a value nested more than 64 levels
        // deep fails, and the nil spreads up through every enclosing container.
        if (depth > maximumDepth)
            return nullptr;
        skipSpace();
        if (m_pos >= m_text.size())
            return nullptr;
        char c = m_text[m_pos];
        if (c == '{')
            return readObject(depth);
        if (c == '[')
            return readArray(depth);
        if (c == '"') {
            auto text = readString();
            return text ? ns::str(*text) : nullptr;
        }
        if (literal("true"))
            return ns::Number::yes();
        if (literal("false"))
            return ns::Number::no();
        if (literal("null"))
            return ns::Null::null();
        // Text that matches nothing above falls to readNumber, which returns nil when no number
        // starts here, as for "nul".
        return readNumber();
    }

    ns::Id readObject(int depth)
    {
        ++m_pos;
        auto object = ns::MutableDictionary::create();
        if (take('}'))
            return object;
        do {
            skipSpace();
            // Keys must be strings, so "{,}" and a trailing comma as in {"a":1,} fail here.
            if (m_pos >= m_text.size() || m_text[m_pos] != '"')
                return nullptr;
            auto key = readString();
            if (!key || !take(':'))
                return nullptr;
            auto value = readValue(depth + 1);
            if (!value)
                return nullptr;
            object->setObject(value, *key);
        } while (take(','));
        return take('}') ? object : nullptr;
    }

    ns::Id readArray(int depth)
    {
        ++m_pos;
        auto array = ns::MutableArray::create();
        if (take(']'))
            return array;
        do {
            auto value = readValue(depth + 1);
            if (!value)
                return nullptr;
            array->addObject(value);
        } while (take(','));
        // A trailing comma as in "[1,]" fails earlier, because readValue finds ']' and returns
        // nil.
        return take(']') ? array : nullptr;
    }

    std::optional<unsigned> readHex4()
    {
        // Needs four characters left; on success m_pos has moved past all four.
        if (m_pos + 4 > m_text.size())
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = ns::hexDigitValue(m_text[m_pos++]);
            if (digit < 0)
                return std::nullopt;
            value = value << 4 | static_cast<unsigned>(digit);
        }
        return value;
    }

    std::optional<std::string> readString()
    {
        ++m_pos;
        std::string out;
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"')
                return out;
            // Raw control characters must be escaped in JSON, so any byte below 0x20 fails the
            // string.
            if (static_cast<unsigned char>(c) < 0x20)
                return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return std::nullopt;
            char e = m_text[m_pos++];
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = readHex4();
                if (!unit)
                    return std::nullopt;
                unsigned code = *unit;
                if (code >= 0xD800 && code < 0xDC00) {
                    if (!literal("\\u"))
                        return std::nullopt;
                    auto low = readHex4();
                    if (!low || *low < 0xDC00 || *low >= 0xE000)
                        return std::nullopt;
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                } else if (code >= 0xDC00 && code < 0xE000) {
                    // A low surrogate with no high surrogate before it is rejected.
                    return std::nullopt;
                }
                ns::appendUTF8(out, static_cast<char32_t>(code));
                break;
            }
            default:
                return std::nullopt;
            }
        }
        // The input ended before the closing quote.
        return std::nullopt;
    }

    ns::Id readNumber()
    {
        size_t start = m_pos;
        if (m_pos < m_text.size() && m_text[m_pos] == '-')
            ++m_pos;
        auto digits = [&] {
            size_t from = m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] >= '0' && m_text[m_pos] <= '9')
                ++m_pos;
            return m_pos - from;
        };
        size_t whole = digits();
        // Rejects a missing integer part and leading zeros: "0" and "-0" pass, but "01" and ".5"
        // give nil.
        if (whole == 0 || (whole > 1 && m_text[m_pos - whole] == '0'))
            return nullptr;
        bool integral = true;
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            integral = false;
            if (digits() == 0)
                return nullptr;
        }
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            integral = false;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-'))
                ++m_pos;
            if (digits() == 0)
                return nullptr;
        }
        std::string number(m_text.substr(start, m_pos - start));
        // Integers become long long; one that overflows sets errno and falls through to a double,
        // so "99999999999999999999" reads as about 1e20.
        if (integral) {
            errno = 0;
            long long value = std::strtoll(number.c_str(), nullptr, 10);
            if (errno == 0)
                return ns::Number::numberWithLongLong(value);
        }
        return ns::Number::numberWithDouble(std::strtod(number.c_str(), nullptr));
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

std::string tokenPath()
{
    return ns::sandbox::deviceDirectory() + "/push-token";
}

std::string hexOf(const ns::Data& data)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    // Two lower-case digits per byte, high nibble first: 0xA5 gives "a5", and a 32-byte token
    // gives 64 characters.
    for (uint8_t byte : data.span()) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xf];
    }
    return hex;
}

} // namespace

PushService& PushService::shared()
{
    static auto* service = new PushService();
    return *service;
}

std::shared_ptr<ns::Data> PushService::deviceToken()
{
    // Two processes asking at once must agree on one token. The token is the one credential of
    // the push channel's pending route: it, its lock and its folder are the owner's alone.
    ns::FolderLock lock(ns::sandbox::deviceDirectory(), ".push-token.lock", LOCK_EX);
    // Without the lock no token is returned, rather than risk two processes writing different
    // tokens.
    if (!lock.isLocked())
        return nullptr;
    std::shared_ptr<ns::Data> token;
    auto existing = ns::readFile(tokenPath());
    // A missing file, or one of any other length, leads to a fresh token that replaces it.
    if (existing && existing->size() == tokenLength) {
        token = ns::Data::create(std::move(*existing));
    } else {
        std::random_device random;
        std::vector<uint8_t> bytes(tokenLength);
        for (auto& byte : bytes)
            byte = static_cast<uint8_t>(random());
        // If the write fails, token stays nil, so no token is handed out that the next launch
        // would not find.
        if (ns::writeFileAtomically(tokenPath(), std::span<const uint8_t>(bytes), ns::PrivateFileMode))
            token = ns::Data::create(std::move(bytes));
    }
    return token;
}

std::string PushService::deviceTokenHex()
{
    auto token = deviceToken();
    return token ? hexOf(*token) : std::string();
}

void PushService::registerDevice(RegistrationHandler handler)
{
    // The error is read at call time, and the token is made now, before the answer is deferred, so
    // a later setRegistrationError does not change this answer.
    auto error = m_registration_error;
    auto token = error ? nullptr : deviceToken();
    detail::later([this, handler = std::move(handler), token, error] {
        // Set only when the deferred task runs, so isRegistered stays false until the answer
        // arrives.
        m_registered = token != nullptr;
        if (m_registered && pushURL())
            startPolling();
        if (handler)
            handler(token, token || error ? error : ns::Error::withDescription("NSCocoaErrorDomain", 3000, "the device token cannot be kept in the device folder"));
    });
}

void PushService::deliverPayload(const std::shared_ptr<ns::Dictionary>& payload)
{
    if (!payload)
        return;
    // Deferred so that the payload never arrives inside deliverPayload itself.
    detail::later([this, payload] { hand(payload); });
}

void PushService::hand(const std::shared_ptr<ns::Dictionary>& payload)
{
    m_delivered.push_back(payload);
    if (on_payload)
        on_payload(payload);
}

std::optional<std::string> PushService::pushURL() const
{
    // An empty string set through setPushURL turns the channel off even when the environment names
    // one; nullopt falls back to the environment.
    if (m_push_url)
        return m_push_url->empty() ? std::nullopt : m_push_url;
    if (const char* env = std::getenv("DIRU_PUSH_URL"); env && *env)
        return std::string(env);
    return std::nullopt;
}

void PushService::startPolling()
{
    // Prevents a second chain of timers from running beside the first.
    if (m_polling)
        return;
    m_polling = true;
    schedulePoll();
}

void PushService::stopPolling()
{
    m_polling = false;
    // Bumping the generation strands any timer or request already under way, because the number it
    // captured no longer matches.
    ++m_generation;
}

void PushService::schedulePoll()
{
    // The captured generation lets a timer that fires after stopPolling do nothing.
    unsigned generation = m_generation;
    detail::scheduleTimer(m_poll_interval, [this, generation] {
        if (generation == m_generation && m_polling)
            poll();
    });
}

void PushService::poll()
{
    auto base = pushURL();
    std::string hex = deviceTokenHex();
    // Without a channel or a token, this poll is skipped but the cycle keeps going.
    if (!base || hex.empty()) {
        schedulePoll();
        return;
    }
    std::string text = *base + (base->find('?') == std::string::npos ? "?" : "&") + "token=" + hex;
    auto url = ns::URL::URLWithString(text);
    if (!url) {
        schedulePoll();
        return;
    }
    unsigned generation = m_generation;
    // Bypasses the local cache so that each poll reaches the server, with a 20-second timeout.
    net::URLConnection::sendAsynchronousRequest(net::URLRequest::requestWithURL(url, net::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 20),
        ns::OperationQueue::mainQueue(),
        [this, generation](const std::shared_ptr<net::URLResponse>& response, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::Error>&) {
            // A response that belongs to a stopped or restarted cycle is dropped without
            // scheduling anything.
            if (generation != m_generation || !m_polling)
                return;
            auto http = std::dynamic_pointer_cast<net::HTTPURLResponse>(response);
            // Only a 200 answer with a body is parsed; any other status, a transport error or
            // unparsable JSON delivers nothing, and polling continues.
            if (http && http->statusCode() == 200 && data) {
                std::string_view body(reinterpret_cast<const char*>(data->bytes()), data->length());
                if (auto payloads = payloadsFromJSON(body))
                    for (auto& payload : *payloads)
                        hand(payload);
            }
            // Checked again because hand may call on_payload, which can stop polling; a stopped
            // service schedules no further timer.
            if (generation == m_generation && m_polling)
                schedulePoll();
        });
}

std::optional<std::vector<std::shared_ptr<ns::Dictionary>>> PushService::payloadsFromJSON(std::string_view text)
{
    ns::Id document = JSONReader(text).readDocument();
    // Accepts either an array at the root or an object whose "payloads" value is an array; any
    // other shape ends with nullopt.
    auto list = ns::as<ns::Array>(document);
    if (auto object = ns::as<ns::Dictionary>(document))
        list = object->objectForKeyAs<ns::Array>("payloads");
    if (!list)
        return std::nullopt;
    std::vector<std::shared_ptr<ns::Dictionary>> payloads;
    // Entries that are not dictionaries are skipped; an empty array gives an empty vector, not
    // nullopt.
    for (size_t i = 0; i < list->count(); ++i)
        if (auto payload = list->objectAtIndexAs<ns::Dictionary>(i))
            payloads.push_back(payload);
    return payloads;
}

void PushService::reset()
{
    // Stopping first bumps the generation, so a poll still under way cannot schedule another after
    // the reset.
    stopPolling();
    m_registered = false;
    m_push_url.reset();
    m_registration_error.reset();
    m_delivered.clear();
    on_payload = nullptr;
}

} // namespace ui
