#include "collector_support.h"

#include <httplib.h>
#include <zlib.h>

#include <array>
#include <cstdio>

namespace collector_support {

Inflated inflateGzip(std::string_view body, size_t cap)
{
    Inflated result;
    z_stream stream {};
    if (inflateInit2(&stream, 16 + 15) != Z_OK) {
        result.fault = GzipFault::CannotStart;
        return result;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    std::array<char, 65536> chunk;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = chunk.size();
        status = inflate(&stream, Z_NO_FLUSH);
        result.text.append(chunk.data(), chunk.size() - stream.avail_out);
        if (result.text.size() > cap) {
            inflateEnd(&stream);
            result.text.clear();
            result.fault = GzipFault::PastCap;
            return result;
        }
        if (status == Z_BUF_ERROR && stream.avail_in == 0)
            break;
    }
    const bool ended = status == Z_STREAM_END;
    const bool trailing = stream.avail_in != 0;
    inflateEnd(&stream);
    if (!ended || trailing) {
        result.text.clear();
        result.fault = ended ? GzipFault::Trailing : GzipFault::Unended;
    }
    return result;
}

std::optional<int> parsePort(const std::string& text)
{
    int port = -1;
    try {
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
    file_.open(path, std::ios::app);
    return static_cast<bool>(file_);
}

void Record::write(const nlohmann::ordered_json& line)
{
    std::lock_guard lock(lock_);
    if (file_.is_open()) {
        file_ << line.dump() << '\n';
        file_.flush();
    } else {
        std::fprintf(stderr, "%s\n", line.dump().c_str());
    }
}

int serve(httplib::Server& server, int port, const char* program)
{
    const int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound < 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1:%d\n", program, port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}

} // namespace collector_support
