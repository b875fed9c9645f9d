// net::URLCredentialStorage: the device's saved credentials for servers and proxies, standing in
// for the keychain — one default credential per protection space (host, port, protocol or proxy
// type, realm, authentication method).
//
// Rules:
//  - Permanent credentials live in Library/Keychain/credentials.plist of the sandbox in force,
//    readable by the owner only (0600), written atomically after each change; credentials for
//    the session only live as long as the process.
//  - A damaged file is set aside (".damaged" beside it) with a log line and reads as empty.
//  - Safe from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace net {

struct URLCredential {
    enum class Persistence { None, ForSession, Permanent };
    std::string user;
    std::string password;
    Persistence persistence = Persistence::Permanent;
    bool operator==(const URLCredential&) const = default;
};

struct URLProtectionSpace {
    std::string host;
    int port = 0;
    // The URL's scheme for a server; empty for a proxy.
    std::string protocol;
    // "HTTP" for an HTTP proxy; empty for a server.
    std::string proxyType;
    std::string realm;
    std::string authenticationMethod = "NSURLAuthenticationMethodDefault";
    bool isProxy() const { return !proxyType.empty(); }
    // The text that identifies the space in storage.
    std::string key() const;
};

class URLCredentialStorage {
public:
    static URLCredentialStorage& sharedCredentialStorage();

    std::optional<URLCredential> defaultCredentialForProtectionSpace(const URLProtectionSpace& space);
    // A credential with persistence None is not kept.
    void setDefaultCredential(const URLCredential& credential, const URLProtectionSpace& space);
    // Removes the space's credential when it is this one.
    void removeCredential(const URLCredential& credential, const URLProtectionSpace& space);
    // The file permanent credentials live in.
    static std::string storagePath();

    URLCredentialStorage(const URLCredentialStorage&) = delete;
    URLCredentialStorage& operator=(const URLCredentialStorage&) = delete;

private:
    URLCredentialStorage() = default;
    struct Entry {
        std::string space;
        URLCredential credential;
    };
    std::vector<Entry> loadPermanent();
    void savePermanent(const std::vector<Entry>& entries);

    std::mutex m_mutex;
    std::vector<Entry> m_session;
};

} // namespace net
