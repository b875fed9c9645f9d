/*
 * Holds the helpers the collectors share. gunzip inflates in 64 KiB steps, checking the cap after
 * each step. parseJson applies a depth limit before any value is copied. parsePort checks
 * command-line text, Record's mutex serialises lines written by several request handlers, and
 * serve binds to loopback before it listens.
 */
#include "collector_support.h"

#include "tools/service-text/bounded_json.h"

#include <httplib.h>
#include <zlib.h>

#include <array>
#include <cstdio>

namespace collector_support {

std::optional<std::string> gunzip(std::string_view body, size_t cap, std::string& why, const char* unended, const char* trailing)
{
    z_stream stream {};
    // Window bits 15 plus 16 make zlib accept only a gzip wrapper.
    if (inflateInit2(&stream, 16 + 15) != Z_OK) {
        why = "inflate cannot start";
        return std::nullopt;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    std::string out;
    std::array<char, 65536> chunk;
    int status = Z_OK;
    // Any status other than Z_OK ends the loop: Z_STREAM_END for a whole stream, an error code for
    // a truncated or damaged one.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = chunk.size();
        status = inflate(&stream, Z_NO_FLUSH);
        // Output before the append is at most the cap, so at most the cap plus one chunk is ever
        // held. Example: a cap of 16,777,216 holds at most 16,842,752 bytes before refusing.
        out.append(chunk.data(), chunk.size() - stream.avail_out);
        if (out.size() > cap) {
            inflateEnd(&stream);
            why = "inflates past the size cap";
            return std::nullopt;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    const bool ended = status == Z_STREAM_END;
    // Input left after the end means more bytes follow the gzip member, and a second concatenated
    // member is refused the same way.
    const bool after = stream.avail_in != 0;
    inflateEnd(&stream);
    // Unended is checked first, so a damaged stream that also has leftover input reports
    // `unended`.
    if (!ended) {
        why = unended;
        return std::nullopt;
    }
    if (after) {
        why = trailing;
        return std::nullopt;
    }
    return out;
}

std::optional<nlohmann::ordered_json> parseJson(std::string_view text, std::string& why, const char* notJson)
{
    bool tooDeep = false;
    // Depth is checked before is_discarded, so nesting that is too deep gets its own reason.
    auto value = service_text::parseJsonWithin<nlohmann::ordered_json>(text, MaxJsonDepth, tooDeep);
    if (tooDeep) {
        why = "nested deeper than " + std::to_string(MaxJsonDepth) + " levels";
        return std::nullopt;
    }
    if (value.is_discarded()) {
        why = notJson;
        return std::nullopt;
    }
    return value;
}

std::optional<int> parsePort(const std::string& text)
{
    int port = -1;
    try {
        // std::stoi throws when there are no digits or the value is out of int range; it reads a
        // leading number and ignores what follows.
        port = std::stoi(text);
    } catch (...) {
        return std::nullopt;
    }
    if (port < 0 || port > 65535)
        return std::nullopt;
    return port;
}

bool Record::open(const std::string& path)
{
    std::lock_guard lock(lock_);
    // Appending keeps earlier records; a failed open leaves the file closed, so write falls back
    // to stderr.
    file_.open(path, std::ios::app);
    return static_cast<bool>(file_);
}

void Record::write(const nlohmann::ordered_json& line)
{
    std::lock_guard lock(lock_);
    if (file_.is_open()) {
        file_ << line.dump() << '\n';
        // Flushed after each line, so every line reaches the file at once.
        file_.flush();
    } else {
        std::fprintf(stderr, "%s\n", line.dump().c_str());
    }
}

int serve(httplib::Server& server, int port, const char* program)
{
    // Port 0 lets httplib pick a free port and return it, or -1; a fixed port maps success to
    // itself and failure to -1.
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", program, port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", bound);
    // Flushed so that a reader of stdout through a pipe sees the port at once.
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

} // namespace collector_support
