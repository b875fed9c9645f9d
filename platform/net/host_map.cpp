/*
 * Turns host-map text into entries and keeps the process-wide table. State caches the entries
 * parsed from the device-folder file and from the environment variable. It parses each again only
 * when the file's path, size or change time, or the variable's text, differs from what it last
 * parsed. entries() refreshes under the mutex, then merges file, environment and test entries in
 * that order. lookup and curlConnectToList both go through entries(), so each call sees the
 * current file and variable.
 */
#include "platform/net/host_map.h"

#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/sandbox.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace net {

namespace {

std::string_view trimmed(std::string_view text)
{
    // Trims spaces, tabs and carriage returns only, which also drops the '\r' of CRLF line
    // endings.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Entries are quoted in log lines; control bytes and very long text are not.
std::string printable(std::string_view text)
{
    constexpr size_t longest = 80;
    std::string result;
    for (char c : text.substr(0, longest))
        result += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (text.size() > longest)
        result += "...";
    return result;
}

// Digits only, 1 to 65535; 0 when not a port.
int parsePort(std::string_view text)
{
    // More than five digits is refused before the loop, so the running value stays within 99999
    // and cannot overflow; "99999" then fails the 65535 test and "0" returns 0.
    if (text.empty() || text.size() > 5)
        return 0;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port <= 65535 ? port : 0;
}

bool isHostName(std::string_view name)
{
    if (name.empty() || name.size() > 253)
        return false;
    size_t start = 0;
    // Each label runs up to the next dot; after the last label, start becomes size()+1 and the
    // loop ends. An empty label from "a..b" or a leading dot fails, and so does any upper-case
    // letter or underscore, so callers pass the normalized name.
    while (start <= name.size()) {
        size_t end = name.find('.', start);
        if (end == std::string_view::npos)
            end = name.size();
        std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok)
                return false;
        }
        start = end + 1;
    }
    return true;
}

bool isLoopbackTarget(const std::string& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address {};
    return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

// Splits "name:port" at its last colon; "[::1]:80" keeps its brackets.
bool splitHostPort(std::string_view text, std::string& host, int& port)
{
    // The last colon is used so "[::1]:80" splits into "[::1]" and 80; ":80" yields an empty host,
    // which parseEntry refuses.
    size_t colon = text.rfind(':');
    if (colon == std::string_view::npos)
        return false;
    host = std::string(text.substr(0, colon));
    port = parsePort(text.substr(colon + 1));
    return port != 0;
}

std::optional<HostMapEntry> parseEntry(std::string_view text, std::string& why)
{
    size_t equals = text.find('=');
    // Exactly one '=' is allowed; "a:1=b:2=c:3" is refused whole rather than split.
    if (equals == std::string_view::npos || text.find('=', equals + 1) != std::string_view::npos) {
        why = "expected host:port=127.0.0.1:port";
        return std::nullopt;
    }
    HostMapEntry entry;
    std::string host;
    if (!splitHostPort(trimmed(text.substr(0, equals)), host, entry.port)) {
        why = "the host needs a port from 1 to 65535";
        return std::nullopt;
    }
    entry.host = normalizedHostName(host);
    // A bracketed or otherwise odd name never matches a URL's host: refuse it rather than ignore it.
    if (host.empty() || host.front() == '[' || !isHostName(entry.host)) {
        why = "\"" + printable(host) + "\" is not a host name";
        return std::nullopt;
    }
    std::string target;
    if (!splitHostPort(trimmed(text.substr(equals + 1)), target, entry.targetPort)) {
        why = "the target needs a port from 1 to 65535";
        return std::nullopt;
    }
    // Lowered before the loopback test so "LOCALHOST:80" is accepted and stored as "localhost".
    std::transform(target.begin(), target.end(), target.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!isLoopbackTarget(target)) {
        why = "the target \"" + printable(target) + "\" is not a loopback address";
        return std::nullopt;
    }
    entry.targetHost = target;
    return entry;
}

// Adds `entry`, replacing an earlier one for the same host and port in its place.
void merge(std::vector<HostMapEntry>& entries, const HostMapEntry& entry)
{
    // A replacement keeps the earlier entry's position, so entries() keeps file order even when a
    // later source overrides a host and port.
    auto same = std::find_if(entries.begin(), entries.end(), [&](const HostMapEntry& e) { return e.host == entry.host && e.port == entry.port; });
    if (same != entries.end())
        *same = entry;
    else
        entries.push_back(entry);
}

} // namespace

std::string normalizedHostName(std::string_view host)
{
    std::string name(host);
    // Example: "API.Example.Test." becomes "api.example.test"; only one final dot is removed.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    if (name.ends_with('.'))
        name.pop_back();
    return name;
}

std::vector<HostMapEntry> HostMap::parse(std::string_view text, std::string_view source)
{
    std::vector<HostMapEntry> entries;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // With no newline left, the rest of the text is the last line and the outer loop ends
        // after it.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        // A '#' line is skipped whole, including any commas after it; a '#' later in a line is not
        // a comment.
        if (trimmed(line).starts_with('#'))
            continue;
        while (true) {
            size_t comma = line.find(',');
            std::string_view item = trimmed(line.substr(0, comma));
            if (!item.empty()) {
                std::string why;
                if (auto entry = parseEntry(item, why))
                    merge(entries, *entry);
                else
                    ns::log("Host map (" + std::string(source) + "): refusing \"" + printable(item) + "\": " + why);
            }
            if (comma == std::string_view::npos)
                break;
            line.remove_prefix(comma + 1);
        }
    }
    return entries;
}

struct HostMap::State {
    std::mutex mutex;
    // What the file's entries were read from: its path, size and change time.
    std::string filePath;
    off_t fileSize = -1;
    timespec fileChanged {};
    std::vector<HostMapEntry> fileEntries;
    std::optional<std::string> environmentText;
    std::vector<HostMapEntry> environmentEntries;
    std::vector<HostMapEntry> testEntries;

    void refresh()
    {
        std::string path = ns::sandbox::deviceDirectory() + "/" + std::string(FileName);
        struct stat info {};
        bool exists = ::stat(path.c_str(), &info) == 0;
        off_t size = exists ? info.st_size : -1;
        timespec changed = exists ? info.st_mtim : timespec {};
        // A missing file records size -1 and a zero time, so it is not stat-compared as changed
        // again until it appears. A failed read leaves no entries but keeps the new stamp, so it
        // is retried only after a further change.
        if (path != filePath || size != fileSize || changed.tv_sec != fileChanged.tv_sec || changed.tv_nsec != fileChanged.tv_nsec) {
            filePath = path;
            fileSize = size;
            fileChanged = changed;
            fileEntries.clear();
            if (exists) {
                if (auto bytes = ns::readFile(path))
                    fileEntries = parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), path);
            }
        }
        // The variable is read on every refresh, and its text is parsed again only when it differs
        // from the last text seen; an unset variable clears its entries.
        const char* value = std::getenv(std::string(EnvironmentVariable).c_str());
        std::optional<std::string> text = value ? std::optional<std::string>(value) : std::nullopt;
        if (text != environmentText) {
            environmentText = text;
            environmentEntries = text ? parse(*text, EnvironmentVariable) : std::vector<HostMapEntry> {};
        }
    }
};

HostMap& HostMap::shared()
{
    // Never destroyed: loads on other threads may ask until the process ends.
    static HostMap* map = new HostMap;
    return *map;
}

HostMap::HostMap() : m_state(std::make_unique<State>()) { }
HostMap::~HostMap() = default;

std::vector<HostMapEntry> HostMap::entries()
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    s.refresh();
    std::vector<HostMapEntry> result = s.fileEntries;
    for (const auto& entry : s.environmentEntries)
        merge(result, entry);
    for (const auto& entry : s.testEntries)
        merge(result, entry);
    return result;
}

std::optional<HostMapEntry> HostMap::lookup(std::string_view host, int port)
{
    std::string name = normalizedHostName(host);
    // entries() builds a fresh merged copy, and so checks the file and variable, on every lookup;
    // the match needs the exact port.
    for (auto& entry : entries()) {
        if (entry.host == name && entry.port == port)
            return entry;
    }
    return std::nullopt;
}

void HostMap::setEntry(const HostMapEntry& entry)
{
    // Normalized so lookup, which compares normalized names, finds it; an earlier test entry for
    // the same host and port is replaced.
    HostMapEntry normalized = entry;
    normalized.host = normalizedHostName(entry.host);
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    merge(s.testEntries, normalized);
}

void HostMap::clearEntries()
{
    State& s = *m_state;
    std::lock_guard lock(s.mutex);
    s.testEntries.clear();
}

std::vector<std::string> curlConnectToList()
{
    std::vector<std::string> lines;
    for (const auto& entry : HostMap::shared().entries())
        lines.push_back(entry.host + ":" + std::to_string(entry.port) + ":" + entry.targetHost + ":" + std::to_string(entry.targetPort));
    return lines;
}

} // namespace net
