// corvo-open-platform: the partner kit's open platform on loopback (see open_platform.h).
//
//   corvo-open-platform --certificate PEM --key PEM [--port N] [--https-port N] [--approve-at-once]
//
// --port 0 (the default) and --https-port 0 (the default) pick free ports. The first line on
// stdout is "listening on 127.0.0.1:HTTP", the second "https on 127.0.0.1:HTTPS"; GET
// /control/ports on the http port answers both. One line per request goes to stderr.
#include "open_platform.h"

#include "tools/https-service/https_service.h"

#include <cstdio>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: corvo-open-platform --certificate PEM --key PEM [--port N] [--https-port N] [--approve-at-once]\n");
    return 2;
}

bool port(const std::string& text, int& out)
{
    try {
        size_t used = 0;
        out = std::stoi(text, &used);
        return used == text.size() && out >= 0 && out <= 65535;
    } catch (...) {
        return false;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string certificate, key;
    int httpPort = 0, httpsPort = 0;
    corvo_open_platform::OpenPlatform::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--approve-at-once") {
            options.approveAtOnce = true;
            continue;
        }
        if (i + 1 >= argc)
            return usage();
        const std::string value = argv[++i];
        if (arg == "--certificate")
            certificate = value;
        else if (arg == "--key")
            key = value;
        else if (arg == "--port" ? !port(value, httpPort) : arg == "--https-port" ? !port(value, httpsPort) : true)
            return usage();
    }
    if (certificate.empty() || key.empty())
        return usage();

    corvo_open_platform::OpenPlatform platform(options);
    tools::HTTPSService https(certificate, key);
    if (!https.isValid()) {
        std::fprintf(stderr, "corvo-open-platform: cannot load %s and %s\n", certificate.c_str(), key.c_str());
        return 1;
    }
    platform.addHttpsRoutes(https.server());
    httplib::Server http;
    http.set_payload_max_length(tools::MaxRequestBodyBytes);
    platform.addHttpRoutes(http);

    const int boundHttp = httpPort == 0 ? http.bind_to_any_port("127.0.0.1") : (http.bind_to_port("127.0.0.1", httpPort) ? httpPort : -1);
    const int boundHttps = boundHttp < 0 ? -1 : https.start(httpsPort);
    if (boundHttp < 0 || boundHttps < 0) {
        std::fprintf(stderr, "corvo-open-platform: cannot listen on 127.0.0.1:%d and :%d\n", httpPort, httpsPort);
        return 1;
    }
    platform.setPorts(boundHttp, boundHttps);
    std::printf("listening on 127.0.0.1:%d\nhttps on 127.0.0.1:%d\n", boundHttp, boundHttps);
    std::fflush(stdout);
    const bool served = http.listen_after_bind();
    platform.stop();
    https.stop();
    return served ? 0 : 1;
}
