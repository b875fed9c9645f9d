// Runs the local open platform (tools/corvo-open-platform) as a child process on free loopback
// ports, reachable by the partner kit's own host names: the policy, report and home hosts at its
// http port, the login page, open-API and KZone story hosts at its https port, trusted through a test
// authority. Tests script its next answers and read what it received through its control routes.
//
// Rules: start() throws std::runtime_error when the program cannot start. It sets the host map's
// test entries and the extra trust anchor; the destructor stops the program and takes both back
// (every test entry of the host map goes). Suites pass the built program's path as the compile
// definition CORVO_OPEN_PLATFORM_PATH and call startCorvoOpenPlatform().
#pragma once

#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tracking_service.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace diru::testing {

class CorvoOpenPlatformProcess {
public:
    struct Options {
        bool approveAtOnce = false;
        // Where the program's request log goes; empty: a file in its own folder (see logLines()).
        std::string logPath;
    };

    static std::unique_ptr<CorvoOpenPlatformProcess> start(const std::string& executable, const Options& options);
    ~CorvoOpenPlatformProcess();
    CorvoOpenPlatformProcess(const CorvoOpenPlatformProcess&) = delete;
    CorvoOpenPlatformProcess& operator=(const CorvoOpenPlatformProcess&) = delete;

    int httpPort() const { return m_process->port(); }
    int httpsPort() const { return m_https_port; }
    const std::string& certificateAuthorityFile() const { return m_authority->certificateFile(); }

    // The next answers of `route` (policy, report, home, m_authorize, m_me, openapi): one object
    // or an array of them. Throws when the program refuses them.
    void script(const std::string& route, const nlohmann::ordered_json& answers);
    // What `route` received so far, oldest first.
    nlohmann::ordered_json recorded(const std::string& route);
    // Lets one stalled answer go (the one waiting, or the next to stall).
    void release();
    // Forgets the scripts not yet used and what was recorded.
    void reset();
    // Makes `token` one the open API knows, for the open id; an empty scope allows every call.
    void issueToken(const std::string& token, const std::string& openId, const std::vector<std::string>& scope = {});
    // The picture the avatar call last set; empty before one.
    std::string keptFace();
    // The program's log lines so far.
    std::vector<std::string> logLines() const;

    TrackingServiceProcess& process() { return *m_process; }

private:
    CorvoOpenPlatformProcess() = default;

    TemporaryDirectory m_folder;
    std::unique_ptr<TestCertificateAuthority> m_authority;
    std::unique_ptr<TrackingServiceProcess> m_process;
    std::string m_log_path;
    int m_https_port = 0;
};

#ifdef CORVO_OPEN_PLATFORM_PATH
inline std::unique_ptr<CorvoOpenPlatformProcess> startCorvoOpenPlatform(CorvoOpenPlatformProcess::Options options = {})
{
    return CorvoOpenPlatformProcess::start(CORVO_OPEN_PLATFORM_PATH, options);
}
#endif

} // namespace diru::testing
