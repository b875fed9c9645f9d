// A certificate authority made for one test with the `openssl` command, and server
// certificates it signs for given host names: what local https services present and what the
// device trusts through DIRU_CA_FILE. Variants that must be refused are made the same way: a
// certificate of another authority (make a second one), an expired one, one for other names.
//
// Rules: everything is written into the folder given (a test's temporary folder); keys are
// P-256, unencrypted. A failing openssl run throws std::runtime_error naming the command.
#pragma once

#include <string>
#include <vector>

namespace diru::testing {

class TestCertificateAuthority {
public:
    enum class Validity { Current, Expired };
    struct ServerCertificate {
        std::string certificateFile;
        std::string keyFile;
    };

    // Creates the authority's key and self-signed certificate in `directory`, files named after `name`.
    TestCertificateAuthority(std::string directory, std::string name = "ca");

    // The authority's certificate (PEM): the file to name in DIRU_CA_FILE.
    const std::string& certificateFile() const { return m_certificate; }
    // A server certificate for `names` (DNS names; IPv4 literals become IP names), signed by this
    // authority, valid from now for a month or already expired.
    ServerCertificate issue(const std::vector<std::string>& names, Validity validity = Validity::Current);
    // A client certificate (for servers that ask for one) naming `name`, signed by this authority.
    ServerCertificate issueClient(const std::string& name);

private:
    std::string m_directory;
    std::string m_name;
    std::string m_certificate;
    std::string m_key;
    int m_issued = 0;
};

} // namespace diru::testing
