#include "tests/support/share_open_api.h"

#include "base/endpoints/endpoints.h"
#include "platform/net/host_map.h"
#include "platform/net/trust_anchors.h"

#include <httplib.h>

#include <fstream>
#include <stdexcept>

namespace diru::testing {

ShareOpenApiService::ShareOpenApiService(const std::string& executable, Options options)
    : m_host(base::endpoints::find("share.openapi")->host)
{
    // The authority keeps its files in m_folder, the first member declared, so the folder exists
    // before this line and is removed only after the process and the authority are gone.
    m_authority = std::make_unique<TestCertificateAuthority>(m_folder.path());
    auto certificate = m_authority->issue({ m_host });
    TrackingServiceProcess::Options process;
    process.seed.reset();
    process.logPath = m_folder.file("open-api.log");
    process.secondPortPrefix = "https on 127.0.0.1:";
    process.extraArguments = { "--cert", certificate.certificateFile, "--key", certificate.keyFile, "--token-lifetime", std::to_string(options.tokenLifetime) };
    if (options.approveAtOnce)
        process.extraArguments.push_back("--approve");
    m_process = TrackingServiceProcess::start(executable, process);
    // The mappings come after the start, since both ports are known only once the child runs.
    net::HostMap::shared().setEntry(net::HostMapEntry { m_host, 80, "127.0.0.1", httpPort() });
    net::HostMap::shared().setEntry(net::HostMapEntry { m_host, 443, "127.0.0.1", httpsPort() });
    net::setExtraTrustAnchorFile(m_authority->certificateFile());
}

ShareOpenApiService::~ShareOpenApiService()
{
    stop();
    // clearEntries empties the whole shared host map, not only the two entries set in the
    // constructor.
    net::HostMap::shared().clearEntries();
    net::setExtraTrustAnchorFile(std::nullopt);
}

void ShareOpenApiService::stop()
{
    if (m_process)
        m_process->stop();
}

std::vector<std::string> ShareOpenApiService::logLines() const
{
    std::vector<std::string> lines;
    std::ifstream log(m_folder.file("open-api.log"));
    for (std::string line; std::getline(log, line);)
        if (line.starts_with("{"))
            lines.push_back(line);
    return lines;
}

std::string ShareOpenApiService::control(const std::string& name, const std::string& formBody) const
{
    httplib::Client client("127.0.0.1", httpPort());
    auto result = client.Post(("/_control/" + name).c_str(), formBody, "application/x-www-form-urlencoded");
    // A reply with any status, error statuses included, gives its body; only the absence of a
    // reply throws.
    if (!result)
        throw std::runtime_error("open API control: no answer to " + name);
    return result->body;
}

std::string ShareOpenApiService::controlGet(const std::string& name) const
{
    httplib::Client client("127.0.0.1", httpPort());
    auto result = client.Get(("/_control/" + name).c_str());
    if (!result)
        throw std::runtime_error("open API control: no answer to " + name);
    return result->body;
}

} // namespace diru::testing
