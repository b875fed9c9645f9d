// What the local collectors share: gzip inflation under a size cap, the record of JSON lines and
// the start-up that prints the port it listens on.
#pragma once

#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace httplib {
class Server;
}

namespace collector_support {

// Inflates one gzip stream, never past `cap` bytes; nullopt with the reason in `why` when it
// cannot. `unended` and `trailing` are the collector's reasons for a stream that is truncated or
// damaged and for bytes after the stream's end.
std::optional<std::string> gunzip(std::string_view body, size_t cap, std::string& why, const char* unended, const char* trailing);

// Nesting deeper than any upload has. Parsing does not recurse, but the record copies and writes
// each value, once per level: an upload nested some ten thousand deep (a few hundred bytes
// compressed) would overflow the worker's stack and end the collector.
inline constexpr int MaxJsonDepth = 64;

// `text` as JSON; nullopt with the reason in `why` when it is not JSON (`notJson`) or nests past
// MaxJsonDepth.
std::optional<nlohmann::ordered_json> parseJson(std::string_view text, std::string& why, const char* notJson);

// A port from the command line: 0 to 65535, nullopt otherwise.
std::optional<int> parsePort(const std::string& text);

// The record: one JSON line per request, appended to a file, or written to stderr when none is open.
class Record {
public:
    // Opens `path` for appending; false when it cannot be opened.
    bool open(const std::string& path);
    void write(const nlohmann::ordered_json& line);

private:
    std::mutex lock_;
    std::ofstream file_;
};

// Binds 127.0.0.1:`port` (0: any free port), prints "listening on 127.0.0.1:PORT" and serves until
// the server stops. Returns the exit status: 0 when stopped, 1 when it cannot listen or serving fails.
int serve(httplib::Server& server, int port, const char* program);

} // namespace collector_support
