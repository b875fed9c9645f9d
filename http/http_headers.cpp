// The text work of the request library that needs no request: header values, Base64, HTTP
// dates, Content-Type and Set-Cookie splitting, MIME types by extension, and the library's
// errors. Kept apart so that parsers can be exercised (and fuzzed) on their own.
#include "http/http_request.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/string.h"
#include "platform/net/mime_types.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <sys/stat.h>
#include <vector>

namespace http {

namespace {

// Each char goes through unsigned char before std::tolower, since passing a negative value other
// than EOF there is undefined.
std::string lowercasedText(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// False for an empty path without calling stat; otherwise true whenever stat succeeds, which
// includes folders as well as files.
bool pathExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Base64 with '=' padding: each group of three bytes becomes four characters, and a short last
// group is padded, so two bytes give three characters and one '=', and one byte gives two and
// '=='.
std::string base64(const uint8_t* bytes, size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Exact output size: 5 bytes make (5 + 2) / 3 = 2 groups, so 8 characters.
    out.reserve(4 * ((length + 2) / 3));
    for (size_t i = 0; i < length; i += 3) {
        uint32_t value = static_cast<uint32_t>(bytes[i]) << 16;
        if (i + 1 < length)
            value |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (i + 2 < length)
            value |= bytes[i + 2];
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        // Padding depends on whether the group's second and third bytes exist, not on their
        // values, so a zero byte still encodes as a letter.
        out += i + 1 < length ? alphabet[(value >> 6) & 63] : '=';
        out += i + 2 < length ? alphabet[value & 63] : '=';
    }
    return out;
}

// Maps a charset label, in any case, to one of the built-in encodings; any other label gives
// nullopt, which callers read as not built in.
std::optional<unsigned> encodingForCharset(std::string name)
{
    name = lowercasedText(name);
    if (name == "utf-8" || name == "utf8")
        return StringEncodingUTF8;
    if (name == "iso-8859-1" || name == "latin1" || name == "iso_8859-1")
        return StringEncodingISOLatin1;
    if (name == "us-ascii" || name == "ascii")
        return StringEncodingASCII;
    if (name == "utf-16")
        return StringEncodingUTF16;
    if (name == "windows-1252")
        return StringEncodingWindowsCP1252;
    return std::nullopt;
}

// The charset name of a Content-Type value, as it stands after "charset=".
std::optional<std::string_view> charsetName(std::string_view value)
{
    auto semicolon = value.find(';');
    // A value with no parameters, or one that starts with ';', has no media type to carry a
    // charset.
    if (semicolon == std::string_view::npos || semicolon == 0)
        return std::nullopt;
    // The parameter is looked for only after the first ';' and only as lowercase "charset=", so
    // "text/html; charset=utf-8; q=1" gives "utf-8", while "Charset=" is not found.
    auto charset = value.find("charset=", semicolon);
    if (charset == std::string_view::npos)
        return std::nullopt;
    auto start = charset + 8;
    // An empty "charset=" at the very end gives nullopt rather than an empty name.
    if (start >= value.size())
        return std::nullopt;
    auto stop = value.find(';', start);
    // The name ends at the next ';' or at the end of the value, with any spaces before that ';'
    // kept.
    return value.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start);
}

// Names reach the converter only in the letters charset names are made of: a "/" would ask it
// for transliteration or skipping.
bool plausibleCharsetName(std::string_view name)
{
    // Accepts 1 to 40 characters, each a letter, a digit or one of - _ . : + ( ).
    return !name.empty() && name.size() <= 40 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == ':' || c == '+' || c == '(' || c == ')';
    });
}



// HTTP dates. A recipient reads three forms: RFC 1123 ("Sun, 06 Nov 1994 08:49:37 GMT", here
// also without the day name or the seconds), RFC 850 ("Sunday, 06-Nov-94 08:49:37 GMT") and
// asctime ("Sun Nov  6 08:49:37 1994", universal time). Zones are universal time by name or a
// numeric offset ("+0800"). Names are English whatever the process's locale.

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // Sizes must match before comparing, so "Mon" does not equal "Monday"; case is folded byte by
    // byte.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

bool isDayName(std::string_view word)
{
    static const char* const days[] = { "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday" };
    // Either the three-letter abbreviation or the full English name matches, in any case, e.g.
    // "sun" or "SUNDAY".
    return std::any_of(std::begin(days), std::end(days), [&](std::string_view day) { return equalsIgnoringCase(word, day.substr(0, 3)) || equalsIgnoringCase(word, day); });
}

std::optional<int> monthNumber(std::string_view word)
{
    // Only three-letter English abbreviations, in any case, are accepted; "Nov" gives 11.
    static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    for (int i = 0; i < 12; ++i) {
        if (equalsIgnoringCase(word, months[i]))
            return i + 1;
    }
    return std::nullopt;
}

// Digits only, between `minDigits` and `maxDigits` of them.
std::optional<int> number(std::string_view word, size_t minDigits, size_t maxDigits)
{
    // Callers ask for at most four digits, so the value cannot overflow int; an empty word always
    // fails because minDigits is at least 1 at every call.
    if (word.size() < minDigits || word.size() > maxDigits || !std::all_of(word.begin(), word.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    int value = 0;
    for (char c : word)
        value = value * 10 + (c - '0');
    return value;
}

// "HH:MM" or "HH:MM:SS", as seconds into the day.
std::optional<int> timeOfDay(std::string_view word)
{
    int parts[3] = { 0, 0, 0 };
    int count = 0;
    // Takes up to three ':'-separated pieces of one or two digits each; a fourth piece makes the
    // whole time invalid rather than being ignored.
    for (size_t start = 0; count < 3;) {
        auto stop = word.find(':', start);
        auto piece = number(word.substr(start, stop == std::string_view::npos ? std::string_view::npos : stop - start), 1, 2);
        if (!piece)
            return std::nullopt;
        parts[count++] = *piece;
        if (stop == std::string_view::npos)
            break;
        start = stop + 1;
        if (count == 3)
            return std::nullopt;
    }
    // Hours and minutes are required; seconds default to 0 and may be 60 for a leap second.
    // "08:49:37" gives 28800 + 2940 + 37 = 31777, and "8:5" gives 29100.
    if (count < 2 || parts[0] > 23 || parts[1] > 59 || parts[2] > 60)
        return std::nullopt;
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

// Seconds east of universal time.
std::optional<int> zoneOffset(std::string_view word)
{
    for (std::string_view name : { "GMT", "UTC", "UT", "Z" }) {
        if (equalsIgnoringCase(word, name))
            return 0;
    }
    // Otherwise the zone must be a sign and exactly four digits: "+0800" gives 28800, "-0130"
    // gives -5400.
    if (word.size() != 5 || (word[0] != '+' && word[0] != '-'))
        return std::nullopt;
    auto hours = number(word.substr(1, 2), 2, 2);
    auto minutes = number(word.substr(3, 2), 2, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59)
        return std::nullopt;
    int offset = *hours * 3600 + *minutes * 60;
    return word[0] == '-' ? -offset : offset;
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
int64_t daysSince1970(int64_t year, int month, int day)
{
    // Years are counted from March, so that February and its leap day fall at the end of the
    // counted year; January and February belong to the year before.
    year -= month <= 2;
    // Subtracting 399 first makes the division round down for negative years, so 400-year eras of
    // 146097 days also line up before year 0.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t yearOfEra = year - era * 400;
    int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01 the year becomes 1969, era 4, yearOfEra 369, dayOfYear 306 and dayOfEra
    // 135080, and 4 * 146097 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

int daysInMonth(int year, int month)
{
    static const int lengths[] = { 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31 };
    // Gregorian leap rule: 1900 is not a leap year, 2000 is. The month must be 1 to 12, since it
    // indexes the table.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

std::optional<int64_t> secondsSince1970(std::string_view text)
{
    std::vector<std::string_view> words;
    // Splits on spaces and commas and drops empty words, so "Sun, 06" and the two spaces of
    // asctime's "Nov  6" each leave single words.
    for (size_t start = 0; start < text.size();) {
        auto stop = text.find_first_of(" ,", start);
        if (stop == std::string_view::npos)
            stop = text.size();
        if (stop > start)
            words.push_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    // The day name is optional and never checked against the date, so "Mon, 06 Nov 1994 ..."
    // parses to the same day as with "Sun".
    if (!words.empty() && isDayName(words.front()))
        words.erase(words.begin());
    std::optional<int> day, month, year, time, zone;
    // The word count alone chooses the form: five for RFC 1123, three for RFC 850 and four for
    // asctime; any other count leaves every part empty and fails below.
    if (words.size() == 5) {
        // RFC 1123: 06 Nov 1994 08:49:37 GMT
        day = number(words[0], 1, 2);
        month = monthNumber(words[1]);
        year = number(words[2], 4, 4);
        time = timeOfDay(words[3]);
        zone = zoneOffset(words[4]);
    } else if (words.size() == 3) {
        // RFC 850: 06-Nov-94 08:49:37 GMT; a two-digit year is taken as 1970 to 2069.
        auto date = words[0];
        auto first = date.find('-');
        auto second = first == std::string_view::npos ? first : date.find('-', first + 1);
        if (second == std::string_view::npos)
            return std::nullopt;
        day = number(date.substr(0, first), 1, 2);
        month = monthNumber(date.substr(first + 1, second - first - 1));
        auto yearText = date.substr(second + 1);
        // A three-digit year is no year.
        if (yearText.size() != 3)
            year = number(yearText, 2, 4);
        // Two digits map to 1970 through 2069: "94" gives 1994 and "05" gives 2005; four digits
        // are used as written.
        if (year && yearText.size() == 2)
            year = *year + (*year < 70 ? 2000 : 1900);
        time = timeOfDay(words[1]);
        zone = zoneOffset(words[2]);
    } else if (words.size() == 4) {
        // asctime: Nov  6 08:49:37 1994
        month = monthNumber(words[0]);
        day = number(words[1], 1, 2);
        time = timeOfDay(words[2]);
        year = number(words[3], 4, 4);
        // asctime carries no zone and is read as universal time.
        zone = 0;
    }
    // daysInMonth is reached only after month and year are known to exist, and it rejects days
    // such as 31 Apr or 29 Feb 1900.
    if (!day || !month || !year || !time || !zone || *day < 1 || *day > daysInMonth(*year, *month))
        return std::nullopt;
    // The zone offset is subtracted to reach universal time: "01 Jan 1970 08:00 +0800" gives 0 +
    // 28800 - 28800 = 0.
    return daysSince1970(*year, *month, *day) * 86400 + *time - *zone;
}
} // namespace

// The localized description is `description`; `underlying` is stored under the underlying-error
// key only when it is non-null.
std::shared_ptr<ns::Error> httpError(long code, std::string description, std::shared_ptr<ns::Error> underlying)
{
    auto info = ns::MutableDictionary::create();
    info->setObject(ns::str(description), ns::NSLocalizedDescriptionKey);
    if (underlying)
        info->setObject(underlying, ns::NSUnderlyingErrorKey);
    return ns::Error::create(HttpRequestErrorDomain, code, info);
}

// Returns the value of the first field whose name net::headerNamesEqual matches, so with repeated
// names the earliest wins; nullopt when none matches.
std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name)
{
    for (const auto& [key, value] : fields) {
        if (net::headerNamesEqual(key, name))
            return value;
    }
    return std::nullopt;
}

std::string HttpRequest::base64forData(const ns::Data& data)
{
    return base64(data.bytes(), data.length());
}

// Accepts every form secondsSince1970 reads, not only RFC 1123; nullptr when the text is none of
// them.
std::shared_ptr<ns::Date> HttpRequest::dateFromRFC1123String(std::string_view text)
{
    auto seconds = secondsSince1970(text);
    if (!seconds)
        return nullptr;
    return ns::Date::withTimeIntervalSince1970(static_cast<double>(*seconds));
}

// Either output pointer may be null. Nothing is written when contentType is absent. The encoding
// changes only for a charset encodingForCharset knows, so an unknown charset keeps the caller's
// value.
void HttpRequest::parseMimeType(std::string* mimeType, unsigned* encoding, const std::optional<std::string>& contentType)
{
    if (!contentType)
        return;
    auto trim = [](std::string_view text) {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
            text.remove_prefix(1);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
            text.remove_suffix(1);
        return std::string(text);
    };
    std::string_view value = *contentType;
    auto semicolon = value.find(';');
    // Without parameters the whole trimmed value becomes the mime type and the encoding stays as
    // it was.
    if (semicolon == std::string_view::npos || semicolon == 0) {
        if (mimeType)
            *mimeType = trim(value);
        return;
    }
    if (mimeType)
        *mimeType = trim(value.substr(0, semicolon));
    auto name = charsetName(value);
    if (!name)
        return;
    if (auto known = encodingForCharset(std::string(*name)); known && encoding)
        *encoding = *known;
}

// Returns a charset name only when it is not one of the built-in encodings and the converter must
// decode it; malformed names and names the converter rejects give nullopt.
std::optional<std::string> convertibleCharset(const std::optional<std::string>& contentType)
{
    if (!contentType)
        return std::nullopt;
    auto name = charsetName(*contentType);
    if (!name)
        return std::nullopt;
    // Trailing spaces, as in "charset=koi8-r ;", are removed so they do not fail the name check.
    while (!name->empty() && name->back() == ' ')
        name->remove_suffix(1);
    if (!plausibleCharsetName(*name) || encodingForCharset(std::string(*name)))
        return std::nullopt;
    std::string charset(*name);
    // Nothing decodes to nothing in every charset the converter knows.
    if (!ns::decodeCharset({}, charset.c_str()))
        return std::nullopt;
    return charset;
}

// A non-empty charset, as from convertibleCharset, takes priority over `encoding`; nullopt means
// the bytes are not valid text in that encoding.
std::optional<std::string> decodeText(const ns::Data& data, unsigned encoding, const std::string& charset)
{
    auto bytes = data.view();
    if (!charset.empty())
        return ns::decodeCharset(bytes, charset.c_str());
    switch (encoding) {
    case StringEncodingUTF8:
        if (!ns::isValidUTF8(bytes))
            return std::nullopt;
        return std::string(bytes);
    case StringEncodingASCII:
        if (std::any_of(bytes.begin(), bytes.end(), [](unsigned char c) { return c >= 128; }))
            return std::nullopt;
        return std::string(bytes);
    case StringEncodingUTF16:
        // A byte-order mark decides; without one the text is big-endian.
        if (auto text = ns::String::withData(data, ns::StringEncoding::UTF16))
            return text->utf8();
        return std::nullopt;
    case StringEncodingWindowsCP1252:
        return ns::decodeCharset(bytes, "WINDOWS-1252");
    // Any encoding value not listed above is decoded this way.
    default:
        // ISO Latin 1: every byte is its own code point.
        return ns::decodeCharset(bytes, "ISO-8859-1");
    }
}

// nullopt when stat finds nothing at the path; otherwise a type from the path's extension, or
// application/octet-stream when the extension is unknown or missing.
std::optional<std::string> HttpRequest::mimeTypeForFileAtPath(const std::string& path)
{
    if (!pathExists(path))
        return std::nullopt;
    return net::mimeTypeForPathExtension(ns::URL::fileURLWithPath(path)->pathExtension()).value_or("application/octet-stream");
}

std::vector<std::string> HttpRequest::splitSetCookieHeader(std::string_view joined)
{
    // Only for a value whose lines were joined already (a stored response): a cookie starts
    // after ", " followed by "name=" before any ';' or ','. A bare comma belongs to the value it
    // is in, and the comma after an Expires attribute's day name belongs to the date.
    auto isNameChar = [](unsigned char c) { return c > 32 && c < 127 && std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) == std::string_view::npos; };
    std::vector<std::string> cookies;
    size_t start = 0;
    // `attribute` marks where the current ';'-separated attribute begins, so the Expires check
    // below sees only that attribute.
    size_t attribute = 0;
    for (size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] == ';')
            attribute = i + 1;
        if (joined[i] != ',' || i + 1 >= joined.size() || joined[i + 1] != ' ')
            continue;
        auto current = joined.substr(attribute, i - attribute);
        while (!current.empty() && current.front() == ' ')
            current.remove_prefix(1);
        // In "a=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT, b=2" the comma after "Sun" is skipped
        // because the attribute so far is "Expires=Sun"; at the comma after "GMT" the attribute
        // holds digits, so the split is made there.
        if (current.size() > 8 && lowercasedText(current.substr(0, 8)) == "expires="
            && std::all_of(current.begin() + 8, current.end(), [](unsigned char c) { return std::isalpha(c); }))
            continue;
        auto rest = joined.substr(i + 2);
        auto equals = rest.find('=');
        auto name = rest.substr(0, equals);
        // The text after ", " must start with a non-empty token name followed by '='; "a=x, y"
        // therefore stays one cookie.
        if (equals == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), isNameChar))
            continue;
        cookies.emplace_back(joined.substr(start, i - start));
        // Pieces are not trimmed; only the ", " between them is dropped.
        start = i + 2;
        attribute = start;
    }
    // Empty input gives an empty list; the last piece is kept even when it does not look like a
    // cookie.
    if (start < joined.size())
        cookies.emplace_back(joined.substr(start));
    return cookies;
}

} // namespace http
