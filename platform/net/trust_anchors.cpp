/*
 * Finds an extra PEM file (test hook first, then the environment) and adds each certificate in it
 * to an OpenSSL context's store, logging when nothing could be added; it also frees the calling
 * thread's TLS library state.
 */
#include "platform/net/trust_anchors.h"

#include "platform/foundation/log.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace net {

namespace {

std::mutex g_lock;
std::optional<std::string> g_file;

struct BioCloser {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Freer {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

} // namespace

std::optional<std::string> extraTrustAnchorFile()
{
    {
        std::lock_guard lock(g_lock);
        if (g_file)
            return g_file;
    }
    // An unset or empty variable means no extra file.
    if (const char* path = std::getenv(std::string(TrustAnchorFileVariable).c_str()); path && *path)
        return std::string(path);
    return std::nullopt;
}

void setExtraTrustAnchorFile(std::optional<std::string> path)
{
    std::lock_guard lock(g_lock);
    g_file = std::move(path);
}

int addExtraTrustAnchors(void* sslContext)
{
    auto path = extraTrustAnchorFile();
    // With no file configured or no context, nothing is added and nothing is logged.
    if (!path || !sslContext)
        return 0;
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(sslContext));
    std::unique_ptr<BIO, BioCloser> file(BIO_new_file(path->c_str(), "r"));
    if (!store || !file) {
        ns::log("Trust anchors: cannot read " + *path + "; only the system's authorities are trusted");
        return 0;
    }
    int added = 0;
    // Reads until PEM_read_bio_X509 fails, at the end of the file or at text it cannot parse;
    // added counts every certificate read, duplicates included.
    while (std::unique_ptr<X509, X509Freer> certificate { PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) }) {
        // A certificate the store already holds is not an error.
        X509_STORE_add_cert(store, certificate.get());
        ++added;
    }
    // The final failed read leaves an error on this thread's queue; clearing it keeps later
    // OpenSSL calls from seeing it.
    ERR_clear_error();
    if (added == 0)
        ns::log("Trust anchors: " + *path + " holds no certificate; only the system's authorities are trusted");
    return added;
}

void releaseThreadTlsState()
{
    OPENSSL_thread_stop();
}

} // namespace net
