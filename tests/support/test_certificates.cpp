/*
 * Builds a throwaway certificate authority for one test by running the openssl command through the
 * shell. The constructor makes the authority's key and self-signed certificate first, and issue()
 * and issueClient() depend on those two files. Each issue() or issueClient() call takes the next
 * value of the shared counter, writes an extension file, makes a fresh key and request, and has
 * the authority sign it. Because the counter is shared, each certificate gets its own file names
 * and serial number.
 */
#include "tests/support/test_certificates.h"

#include "platform/foundation/file_io.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <stdexcept>

namespace diru::testing {

namespace {

void run(const std::string& command)
{
    // openssl chatters on stderr even when it succeeds.
    std::string quiet = command + " 2>/dev/null";
    // Any nonzero result from the shell or openssl throws. The message names the command without
    // the redirect.
    if (std::system(quiet.c_str()) != 0)
        throw std::runtime_error("test certificates: failed: " + command);
}

// A fresh P-256 key with no passphrase (-nodes). The authority and every certificate it signs use
// it.
const char* const KeyOptions = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";

} // namespace

TestCertificateAuthority::TestCertificateAuthority(std::string directory, std::string name)
    : m_directory(std::move(directory))
    , m_name(std::move(name))
    , m_certificate(m_directory + "/" + m_name + ".crt")
    , m_key(m_directory + "/" + m_name + ".key")
{
    // With -x509, req signs its own request. CA:TRUE and keyCertSign are what let this certificate
    // sign the ones issue() makes.
    run("openssl req -x509 " + std::string(KeyOptions) + " -keyout '" + m_key + "' -out '" + m_certificate + "' -days 30 -subj '/CN=Diru test authority " + m_name
        + "' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign,cRLSign'");
}

TestCertificateAuthority::ServerCertificate TestCertificateAuthority::issue(const std::vector<std::string>& names, Validity validity)
{
    if (names.empty())
        throw std::invalid_argument("test certificates: a server certificate needs a name");
    // The counter is pre-incremented, so the first certificate is 1. For example, the third
    // certificate of authority "ca" uses base "DIR/ca-server-3".
    std::string base = m_directory + "/" + m_name + "-server-" + std::to_string(++m_issued);
    ServerCertificate result { base + ".crt", base + ".key" };
    std::string alternativeNames;
    for (const auto& name : names) {
        in_addr address {};
        alternativeNames += (alternativeNames.empty() ? "" : ",") + std::string(::inet_pton(AF_INET, name.c_str(), &address) == 1 ? "IP:" : "DNS:") + name;
    }
    std::string extensions = "subjectAltName=" + alternativeNames + "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n";
    if (!ns::writeFileAtomically(base + ".ext", extensions))
        throw std::runtime_error("test certificates: cannot write " + base + ".ext");
    // The subject's CN is only the first name. All the names are in the subjectAltName.
    run("openssl req -new " + std::string(KeyOptions) + " -keyout '" + result.keyFile + "' -out '" + base + ".csr' -subj '/CN=" + names.front() + "'");
    // A negative lifetime ends before it starts: expired from the moment it is made.
    std::string days = validity == Validity::Expired ? "-1" : "30";
    // The serial is 1000 plus the counter, for example 1003 for the third certificate, so no two
    // certificates of one authority share a serial.
    run("openssl x509 -req -in '" + base + ".csr' -CA '" + m_certificate + "' -CAkey '" + m_key + "' -set_serial " + std::to_string(1000 + m_issued)
        + " -days " + days + " -extfile '" + base + ".ext' -out '" + result.certificateFile + "'");
    return result;
}

TestCertificateAuthority::ServerCertificate TestCertificateAuthority::issueClient(const std::string& name)
{
    // This uses the same counter as issue(), so client and server certificates never share file
    // names or serials.
    std::string base = m_directory + "/" + m_name + "-client-" + std::to_string(++m_issued);
    ServerCertificate result { base + ".crt", base + ".key" };
    if (!ns::writeFileAtomically(base + ".ext", "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=clientAuth\n"))
        throw std::runtime_error("test certificates: cannot write " + base + ".ext");
    run("openssl req -new " + std::string(KeyOptions) + " -keyout '" + result.keyFile + "' -out '" + base + ".csr' -subj '/CN=" + name + "'");
    run("openssl x509 -req -in '" + base + ".csr' -CA '" + m_certificate + "' -CAkey '" + m_key + "' -set_serial " + std::to_string(1000 + m_issued)
        + " -days 30 -extfile '" + base + ".ext' -out '" + result.certificateFile + "'");
    return result;
}

} // namespace diru::testing
