// Runs the share service's open-API stand-in (tools/share-open-api) as a child process on two
// free loopback ports, with a certificate of a test authority made for it, and points the
// device at it: the host map sends the open-API host's ports 80 and 443 there and DIRU_CA_FILE
// names the authority. The destructor stops the process and takes the mappings back.
// Suites that use it pass the built binary's path as SHARE_OPEN_API_PATH.
#pragma once

#include "tests/support/sandbox.h"
#include "tests/support/test_certificates.h"
#include "tests/support/tracking_service.h"

#include <memory>
#include <string>
#include <vector>

namespace diru::testing {

class ShareOpenApiService {
public:
    struct Options {
        long tokenLifetime { 3600 };
        bool approveAtOnce { false };
    };
    ShareOpenApiService(const std::string& executable, Options options);
    ~ShareOpenApiService();

    const std::string& host() const { return m_host; }
    int httpPort() const { return m_process->port(); }
    int httpsPort() const { return m_process->secondPort(); }
    const std::string& caFile() const { return m_authority->certificateFile(); }
    // One JSON text per request the service answered, in order.
    std::vector<std::string> logLines() const;
    // A call of the private control route ("token", "expire", ...) with a form body; the reply body.
    std::string control(const std::string& name, const std::string& formBody = "") const;
    // GET of a control path ("state", "picture/3"); the reply body.
    std::string controlGet(const std::string& name) const;
    void stop();

private:
    TemporaryDirectory m_folder;
    std::string m_host;
    std::unique_ptr<TestCertificateAuthority> m_authority;
    std::unique_ptr<TrackingServiceProcess> m_process;
};

#ifdef SHARE_OPEN_API_PATH
inline std::unique_ptr<ShareOpenApiService> startShareOpenApi(ShareOpenApiService::Options options = {})
{
    return std::make_unique<ShareOpenApiService>(SHARE_OPEN_API_PATH, options);
}
#endif

} // namespace diru::testing
