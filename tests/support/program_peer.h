// A peer program (a python3 script of tests/support/peers, say) run for the length of a test: it
// prints the port it listens on as its first line, and a host name given is mapped to that port
// in the platform's host map (the port is the peer's own,
// so the entry stays harmless after it). Killed and waited for when it goes.
// A peer that does not start throws std::runtime_error.
#pragma once

#include <string>
#include <vector>

namespace diru::testing {

class ProgramPeer {
public:
    ProgramPeer(const std::vector<std::string>& arguments, std::string host);
    ~ProgramPeer();
    ProgramPeer(const ProgramPeer&) = delete;
    ProgramPeer& operator=(const ProgramPeer&) = delete;

    int port() const { return m_port; }
    // "http://<host>:<port>" followed by `path`.
    std::string url(const std::string& path) const;
    // The python3 peer script of that name in the source tree.
    static std::string script(const std::string& name);

private:
    std::string m_host;
    int m_pid = -1;
    int m_port = 0;
};

} // namespace diru::testing
