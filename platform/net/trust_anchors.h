// The certificate authorities the device trusts beyond the system's own: one PEM file named by
// DIRU_CA_FILE (a test authority made for local https services). Its certificates are added to
// the system's trust, never in place of it, and verification is never turned off.
//
// Rules: the file is read at every TLS handshake setup, so a changed file counts at once. A file
// that cannot be read, or holds no certificate, is logged and adds nothing: loads then trust
// the system's authorities only. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

inline constexpr std::string_view TrustAnchorFileVariable = "DIRU_CA_FILE";

// The extra trust-anchor file in force, if any: the test hook's, else the environment's.
std::optional<std::string> extraTrustAnchorFile();
// Test hook: names the file in place of the environment; nullopt goes back to the environment.
void setExtraTrustAnchorFile(std::optional<std::string> path);

// Adds the extra anchors to an OpenSSL SSL_CTX (passed untyped so that callers need no TLS
// headers), e.g. from libcurl's CURLOPT_SSL_CTX_FUNCTION. Answers how many certificates it added.
int addExtraTrustAnchors(void* sslContext);

// Frees what the TLS library keeps for the calling thread (its error queue, random generators).
// A thread that leaves while the process exits calls it first: the library's own exit handler
// forgets those per-thread records, so a thread still finishing then would leak them.
void releaseThreadTlsState();

} // namespace net
