/*
 * Starts the local open platform program as a child process and wires the client to it. start()
 * issues a certificate for the three https host names from a test authority in the object's own
 * folder, runs the program through TrackingServiceProcess with the certificate and key, asks the
 * http control route for the https port, then points the host map at both ports and adds the
 * authority as a trust anchor. Every other method opens a fresh httplib client on the http port's
 * /control routes. script(), recorded() and issueToken() throw when there is no answer or the
 * status is not 200, while release() and reset() ignore the answer and keptFace() gives an empty
 * string.
 */
#include "tests/support/corvo_open_platform.h"

#include "base/endpoints/endpoints.h"
#include "platform/net/host_map.h"
#include "platform/net/trust_anchors.h"

#include <httplib.h>

#include <fstream>
#include <stdexcept>

namespace diru::testing {

namespace {

// The host of the endpoint registered under name.
std::string host(const char* name)
{
    return std::string(base::endpoints::find(name)->host);
}

} // namespace

std::unique_ptr<CorvoOpenPlatformProcess> CorvoOpenPlatformProcess::start(const std::string& executable, const Options& options)
{
    // The constructor is private, so std::make_unique cannot be used here.
    std::unique_ptr<CorvoOpenPlatformProcess> platform(new CorvoOpenPlatformProcess());
    platform->m_authority = std::make_unique<TestCertificateAuthority>(platform->m_folder.path());
    // The names match the three hosts later mapped to the https port, so TLS to them verifies
    // against this authority.
    auto certificate = platform->m_authority->issue({ host("corvo.oauth"), host("corvo.openapi"), host("corvo.kzone") });
    platform->m_log_path = options.logPath.empty() ? platform->m_folder.file("corvo-open-platform.log") : options.logPath;

    TrackingServiceProcess::Options run;
    run.seed = std::nullopt;
    run.logPath = platform->m_log_path;
    run.extraArguments = { "--certificate", certificate.certificateFile, "--key", certificate.keyFile };
    if (options.approveAtOnce)
        run.extraArguments.push_back("--approve-at-once");
    platform->m_process = TrackingServiceProcess::start(executable, run);

    httplib::Client control("127.0.0.1", platform->httpPort());
    auto ports = control.Get("/control/ports");
    // A null result means no connection at all; both that and a non-200 status stop the start.
    if (!ports || ports->status != 200)
        throw std::runtime_error("corvo-open-platform: no answer on /control/ports");
    // The body is a JSON object whose "https" member is the port; at() throws if it is missing.
    platform->m_https_port = nlohmann::ordered_json::parse(ports->body).at("https").get<int>();

    auto& map = net::HostMap::shared();
    // These names keep port 80 in the host map and are sent to the program's http port.
    for (const char* name : { "corvo.cgi", "corvo.report", "corvo.home" })
        map.setEntry({ host(name), 80, "127.0.0.1", platform->httpPort() });
    for (const char* name : { "corvo.oauth", "corvo.openapi", "corvo.kzone" })
        map.setEntry({ host(name), 443, "127.0.0.1", platform->m_https_port });
    // Installed last, once the certificate and both ports are known.
    net::setExtraTrustAnchorFile(platform->m_authority->certificateFile());
    return platform;
}

CorvoOpenPlatformProcess::~CorvoOpenPlatformProcess()
{
    // m_process is null when start() threw before the program ran; the destructor still runs as
    // the unique_ptr unwinds.
    if (m_process)
        m_process->stop();
    // This removes every test entry of the host map, not only the ones start() set.
    net::HostMap::shared().clearEntries();
    net::setExtraTrustAnchorFile(std::nullopt);
}

void CorvoOpenPlatformProcess::script(const std::string& route, const nlohmann::ordered_json& answers)
{
    httplib::Client control("127.0.0.1", httpPort());
    auto result = control.Post("/control/script/" + route, answers.dump(), "application/json");
    if (!result || result->status != 200)
        throw std::runtime_error("corvo-open-platform: script for " + route + " refused");
}

nlohmann::ordered_json CorvoOpenPlatformProcess::recorded(const std::string& route)
{
    httplib::Client control("127.0.0.1", httpPort());
    auto result = control.Get("/control/recorded/" + route);
    if (!result || result->status != 200)
        throw std::runtime_error("corvo-open-platform: no record of " + route);
    return nlohmann::ordered_json::parse(result->body);
}

void CorvoOpenPlatformProcess::release()
{
    httplib::Client control("127.0.0.1", httpPort());
    control.Post("/control/release", "", "text/plain");
}

void CorvoOpenPlatformProcess::reset()
{
    httplib::Client control("127.0.0.1", httpPort());
    control.Post("/control/reset", "", "text/plain");
}

void CorvoOpenPlatformProcess::issueToken(const std::string& token, const std::string& openId, const std::vector<std::string>& scope)
{
    nlohmann::ordered_json given { { "access_token", token }, { "openid", openId } };
    // With no "scope" member the open API allows every call for the token.
    if (!scope.empty())
        given["scope"] = scope;
    httplib::Client control("127.0.0.1", httpPort());
    auto result = control.Post("/control/token", given.dump(), "application/json");
    if (!result || result->status != 200)
        throw std::runtime_error("corvo-open-platform: token refused");
}

std::string CorvoOpenPlatformProcess::keptFace()
{
    httplib::Client control("127.0.0.1", httpPort());
    auto result = control.Get("/control/face");
    return result && result->status == 200 ? result->body : std::string();
}

std::vector<std::string> CorvoOpenPlatformProcess::logLines() const
{
    std::vector<std::string> lines;
    // The file is read again on each call, so later lines appear as the program writes them.
    std::ifstream file(m_log_path);
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

} // namespace diru::testing
