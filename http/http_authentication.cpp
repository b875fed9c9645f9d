// Answering a server's 401 or a proxy's 407: one state machine run on either set of properties.
#include "http/http_authentication_dialog.h"
#include "http/http_request_internal.h"

#include "platform/foundation/thread.h"
#include "platform/proxy/proxy_settings.h"

namespace http {

namespace {

// Serialises every decision to ask for credentials, and the session lookups that go with them.
std::recursive_mutex& credentialPromptLock()
{
    // Allocated once and never freed, so the lock stays usable even while statics are being
    // destroyed; being recursive, a thread that already holds it may lock it again without
    // deadlocking.
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// A peer that keeps answering with a challenge that stays valid (Digest's stale nonce) is given
// up on after this many attempts instead of being answered for ever.
constexpr int MaxCredentialAttempts = 5;

// "DOMAIN\user" split in two, when it is exactly that.
bool splitDomainUser(const std::string& name, std::string* domain, std::string* user)
{
    // Exactly one backslash is required: "CORP\alice" gives domain "CORP" and user "alice",
    // "\alice" gives an empty domain, while "alice" or "a\b\c" return false and leave both outputs
    // untouched.
    auto slash = name.find('\\');
    if (slash == std::string::npos || name.find('\\', slash + 1) != std::string::npos)
        return false;
    *domain = name.substr(0, slash);
    *user = name.substr(slash + 1);
    return true;
}

// Digest and NTLM hand the names to the transport, which writes them into its own fields: a
// line break there would start a field of the name's choosing, as in a header of ours.
std::shared_ptr<ns::Error> refusedCredentials(const net::HTTPCredentials& credentials, bool proxy)
{
    // The string_view is given length 3 so that the NUL is part of the searched set; the plain
    // literal would end at it. A missing account domain counts as empty, which passes.
    auto unsafe = [](const std::string& text) { return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos; };
    const char* what = nullptr;
    if (unsafe(credentials.username))
        what = "user name";
    else if (unsafe(credentials.password))
        what = "password";
    else if (unsafe(credentials.accountDomain.value_or("")))
        what = "domain";
    else
        return nullptr;
    // Fields are checked in the order user name, password, domain, and only the first offender is
    // named, e.g. a proxy password with "\r" gives "The proxy password holds a line break or a NUL
    // character".
    return httpError(HttpErrorBuildingRequest, std::string(proxy ? "The proxy " : "The ") + what + " holds a line break or a NUL character");
}

} // namespace

// One row of member pointers per challenge kind, so a single state machine reads and writes either
// the server (401) or the proxy (407) fields; selector and block name who is asked for
// credentials, and applyFailure is the message used when applying fails.
struct HttpRequest::AuthenticationSide {
    bool proxy;
    std::shared_ptr<net::HTTPAuthentication> HttpRequest::*authentication;
    Credentials HttpRequest::*credentials;
    int HttpRequest::*retryCount;
    bool HttpRequest::*supplied;
    std::string HttpRequest::*scheme;
    std::string HttpRequest::*realm;
    bool HttpRequest::*shouldPresentDialog;
    HttpSelector selector;
    Block Blocks::*block;
    const char* applyFailure;
};

const HttpRequest::AuthenticationSide& HttpRequest::serverSide()
{
    // Built once as a function static and never moved, so the pointer to it captured at 1129 stays
    // valid; initialisers must follow the field order of AuthenticationSide.
    static const AuthenticationSide side { false, &HttpRequest::m_request_authentication, &HttpRequest::m_request_credentials,
        &HttpRequest::m_authentication_retry_count, &HttpRequest::m_credentials_supplied, &HttpRequest::authenticationScheme,
        &HttpRequest::authenticationRealm, &HttpRequest::shouldPresentAuthenticationDialog, HttpSelector::AuthenticationNeeded,
        &Blocks::authenticationNeeded, "Failed to apply credentials to request" };
    return side;
}

const HttpRequest::AuthenticationSide& HttpRequest::proxySide()
{
    static const AuthenticationSide side { true, &HttpRequest::m_proxy_authentication, &HttpRequest::m_proxy_credentials,
        &HttpRequest::m_proxy_authentication_retry_count, &HttpRequest::m_proxy_credentials_supplied, &HttpRequest::proxyAuthenticationScheme,
        &HttpRequest::proxyAuthenticationRealm, &HttpRequest::shouldPresentProxyAuthenticationDialog, HttpSelector::ProxyAuthenticationNeeded,
        &Blocks::proxyAuthenticationNeeded, "Failed to apply proxy credentials to request" };
    return side;
}

HttpRequest::Credentials HttpRequest::requestCredentials() const
{
    // Each accessor copies its field under m_cancelled_lock, the same lock the state machine holds
    // while it writes these fields.
    std::lock_guard lock(m_cancelled_lock);
    return m_request_credentials;
}

HttpRequest::Credentials HttpRequest::proxyCredentials() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_proxy_credentials;
}

int HttpRequest::authenticationRetryCount() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_authentication_retry_count;
}

int HttpRequest::proxyAuthenticationRetryCount() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_proxy_authentication_retry_count;
}

std::shared_ptr<net::HTTPAuthentication> HttpRequest::requestAuthentication() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_request_authentication;
}

std::shared_ptr<net::HTTPAuthentication> HttpRequest::proxyAuthentication() const
{
    std::lock_guard lock(m_cancelled_lock);
    return m_proxy_authentication;
}

void HttpRequest::attemptToApplyCredentialsAndResume()
{
    attemptToApplyCredentialsAndResume(serverSide());
}

void HttpRequest::attemptToApplyProxyCredentialsAndResume()
{
    attemptToApplyCredentialsAndResume(proxySide());
}

// Runs after a challenge arrives: it finds or refreshes the challenge object, then either applies
// known credentials and restarts, hands over to a delegate, block or dialog and waits, or fails
// the request.
void HttpRequest::attemptToApplyCredentialsAndResume(const AuthenticationSide& side)
{
    auto keep = self();
    bool restart = false;
    {
        // Held for the whole decision; it is released at the end of the block so that startRequest
        // runs without it.
        std::unique_lock lock(m_cancelled_lock);
        if (m_error || m_cancelled)
            return;
        // A 407 reached through the server-side entry is moved to the proxy side, and only when a
        // non-SOCKS proxy with host and port is configured.
        if (!side.proxy && m_authentication_needed == HttpAuthProxyNeeded) {
            // Only a proxy of ours may ask for the proxy credentials; a server answering 407
            // gets neither them nor the sheet.
            if (proxyHost.empty() || proxyPort == 0 || proxyType == net::ProxyTypeSOCKS) {
                cancelLoad();
                failWithError(httpError(HttpErrorAuthentication, "Proxy authentication needed, but the request goes through no proxy"));
                return;
            }
            // The recursive call takes m_cancelled_lock itself, so it must be released first.
            lock.unlock();
            attemptToApplyCredentialsAndResume(proxySide());
            return;
        }
        // A reference, so that creating or clearing it here changes the request's own field. The
        // first challenge creates it from the response head and records its scheme; later
        // challenges update the same object from the new head.
        auto& authentication = this->*side.authentication;
        if (!authentication) {
            if (m_response_head)
                authentication = net::HTTPAuthentication::createFromResponse(*m_response_head);
            if (authentication)
                this->*side.scheme = authentication->method();
        } else if (m_response_head) {
            authentication->updateWithResponse(*m_response_head);
        }
        if (!authentication) {
            cancelLoad();
            failWithError(httpError(HttpErrorApplyingCredentials, "Failed to get authentication object from response headers"));
            return;
        }
        // Schemes that need an account domain get an empty realm, which is also the realm used for
        // keychain lookups and saves.
        this->*side.realm = authentication->requiresAccountDomain() ? std::string() : authentication->realm().value_or("");

        std::shared_ptr<ns::Error> validity;
        // An invalid challenge drops its object. Only a bad user name or password is answered
        // again: the rejected credentials leave the session store, then session credentials, a
        // delegate or a dialog get a turn.
        if (!authentication->isValid(&validity)) {
            authentication = nullptr;
            if (validity && validity->domain() == net::StreamErrorDomainHTTP
                && (validity->code() == net::HTTPAuthenticationBadUserName || validity->code() == net::HTTPAuthenticationBadPassword)) {
                std::lock_guard prompt(credentialPromptLock());
                removeSessionCredentials(side, this->*side.credentials);
                this->*side.credentials = nullptr;
                // Checked again once the prompt lock is held.
                if (m_error || m_cancelled)
                    return;
                if (useSessionPersistence && resumeWithSessionCredentials(side)) {
                    restart = true;
                } else {
                    m_last_activity_time = -1;
                    // Waiting for an answer: not complete, so that a cancel still ends it.
                    if (willAskDelegateForCredentials(side) || showAuthenticationDialog(side)) {
                        m_complete = false;
                        return;
                    }
                }
            }
            // Any other invalid challenge, or nobody to ask, ends the request.
            if (!restart) {
                cancelLoad();
                failWithError(sharedHttpError(HttpErrorAuthentication));
                return;
            }
        } else {
            cancelLoad();
            if (auto applied = this->*side.credentials) {
                // applyCredentials counts each attempt before applying. Digest, say: the first
                // apply makes the count 1 and each re-challenge applies again, so the fifth
                // re-challenge sees 5 and fails after five applications. For NTLM the handshake's
                // second leg sees 1 and applies, the next challenge sees 2 and fails; above 2
                // nothing is applied and 915 fails instead.
                int attempts = this->*side.retryCount;
                bool ntlm = this->*side.scheme == net::HTTPAuthenticationSchemeNTLM;
                if (ntlm && attempts == 2) {
                    failWithError(sharedHttpError(HttpErrorAuthentication));
                    return;
                }
                if (!(ntlm && attempts > 1)) {
                    if (attempts >= MaxCredentialAttempts) {
                        failWithError(sharedHttpError(HttpErrorAuthentication));
                        return;
                    }
                    restart = applyCredentials(side, applied);
                }
            } else if (!authentication->requiresUserNameAndPassword()) {
                // Nothing here can answer such a challenge (no ticket to offer): waiting would
                // hold the request, and its queue slot, for good.
                failWithError(sharedHttpError(HttpErrorAuthentication));
                return;
            } else {
                // Sources are tried in order: the session store, then findCredentials, then a
                // delegate, block or dialog.
                std::lock_guard prompt(credentialPromptLock());
                if (m_error || m_cancelled)
                    return;
                if (useSessionPersistence && resumeWithSessionCredentials(side)) {
                    restart = true;
                } else if (auto found = findCredentials(side)) {
                    restart = applyCredentials(side, found);
                } else {
                    if (willAskDelegateForCredentials(side) || showAuthenticationDialog(side)) {
                        m_complete = false;
                        return;
                    }
                    failWithError(sharedHttpError(HttpErrorAuthentication));
                    return;
                }
            }
            // restart is false when applyCredentials refused the credentials or, for NTLM past two
            // attempts, never ran.
            if (!restart) {
                failWithError(httpError(HttpErrorApplyingCredentials, side.applyFailure));
                return;
            }
        }
        // The challenge's exchange completed; the request itself goes on.
        m_complete = false;
    }
    // Called after the lock's scope has ended, with m_complete cleared just before.
    startRequest();
}

// Caller holds m_cancelled_lock. False when the store has no entry or no credentials in it;
// otherwise the result of applying them.
bool HttpRequest::resumeWithSessionCredentials(const AuthenticationSide& side)
{
    auto entry = findSessionCredentials(side);
    if (!entry || !entry->credentials)
        return false;
    // Rejected credentials took their object with them; the same challenge gives a fresh one.
    auto& authentication = this->*side.authentication;
    // 853 clears the object when credentials are rejected, so it is rebuilt from the same response
    // head before applying.
    if (!authentication && m_response_head)
        authentication = net::HTTPAuthentication::createFromResponse(*m_response_head);
    return applyCredentials(side, entry->credentials);
}

std::optional<HttpRequest::SessionCredentials> HttpRequest::findSessionCredentials(const AuthenticationSide& side) const
{
    return side.proxy ? findSessionProxyAuthenticationCredentials() : findSessionAuthenticationCredentials();
}

void HttpRequest::removeSessionCredentials(const AuthenticationSide& side, const Credentials& credentials)
{
    // Null credentials leave the store untouched.
    if (!credentials)
        return;
    if (side.proxy)
        removeProxyAuthenticationCredentialsFromSessionStore(credentials);
    else
        removeAuthenticationCredentialsFromSessionStore(credentials);
}

// The public forms take m_cancelled_lock and call the side forms, which expect the caller to hold
// it, as attemptToApplyCredentialsAndResume does.
HttpRequest::Credentials HttpRequest::findCredentials()
{
    std::lock_guard lock(m_cancelled_lock);
    return findCredentials(serverSide());
}

HttpRequest::Credentials HttpRequest::findProxyCredentials()
{
    std::lock_guard lock(m_cancelled_lock);
    return findCredentials(proxySide());
}

// The first source that yields a value wins; take does nothing once user or secret is set, and
// accepts an empty pair only when the supplied flag is set, as retryUsingSuppliedCredentials sets
// it.
HttpRequest::Credentials HttpRequest::findCredentials(const AuthenticationSide& side)
{
    std::optional<std::string> user, secret;
    auto main = mainRequest();
    auto take = [&](const std::string& u, const std::string& p, bool supplied) {
        if (user || secret)
            return;
        if ((!u.empty() && !p.empty()) || supplied) {
            user = u;
            secret = p;
        }
    };
    if (!side.proxy) {
        if (m_url && m_url->user() && m_url->password()) {
            // The URL keeps its password escaped; the escapes are not part of it.
            user = m_url->user();
            // If unescaping fails, the password is used as written in the URL.
            secret = ns::percentUnescape(*m_url->password()).value_or(*m_url->password());
        }
        // A HEAD request answers with the credentials of the request it serves only where that
        // request goes: redirected to another origin it has nothing of them.
        if (main && m_url && main->url() && sameOrigin(*m_url, *main->url()))
            take(main->username, main->password, false);
        take(username, password, m_credentials_supplied);
        // The keychain is consulted only when no earlier source gave a user.
        if (!user && useKeychainPersistence && m_url && m_url->host()) {
            if (auto saved = savedCredentialsForHost(*m_url->host(), m_url->port().value_or(0), m_url->scheme().value_or(""), authenticationRealm)) {
                user = saved->user;
                secret = saved->password;
            }
        }
    } else {
        if (main)
            take(main->proxyUsername, main->proxyPassword, false);
        take(proxyUsername, proxyPassword, m_proxy_credentials_supplied);
        // An NTLM proxy may fall back to the server user name and password.
        if (proxyAuthenticationScheme == net::HTTPAuthenticationSchemeNTLM)
            take(username, password, false);
        if (!user) {
            if (auto saved = savedCredentialsForProxy(proxyHost, proxyPort, proxyAuthenticationRealm)) {
                user = saved->user;
                secret = saved->password;
            }
        }
    }
    // A user without a password, or the reverse, yields no credentials.
    if (!user || !secret)
        return nullptr;
    auto credentials = std::make_shared<net::HTTPCredentials>();
    credentials->username = *user;
    credentials->password = *secret;
    const auto& authentication = this->*side.authentication;
    // An explicit domain wins; otherwise "CORP\bob" becomes domain "CORP" and user "bob". A proxy
    // with neither falls back to the server domain, and an empty domain is still set.
    if (authentication && authentication->requiresAccountDomain()) {
        std::string accountDomain = side.proxy ? proxyDomain : domain;
        std::string splitDomain, splitUser;
        if (accountDomain.empty() && splitDomainUser(credentials->username, &splitDomain, &splitUser)) {
            accountDomain = splitDomain;
            credentials->username = splitUser;
        } else if (accountDomain.empty() && side.proxy) {
            accountDomain = domain;
        }
        credentials->accountDomain = accountDomain;
    }
    return credentials;
}

bool HttpRequest::applyCredentials(const Credentials& credentials)
{
    std::lock_guard lock(m_cancelled_lock);
    return applyCredentials(serverSide(), credentials);
}

bool HttpRequest::applyProxyCredentials(const Credentials& credentials)
{
    std::lock_guard lock(m_cancelled_lock);
    return applyCredentials(proxySide(), credentials);
}

bool HttpRequest::applyCredentials(const AuthenticationSide& side, const Credentials& credentials)
{
    // Incremented before any check, so a refused or failed attempt still counts towards the limits
    // at 882 and 887.
    ++(this->*side.retryCount);
    const auto& authentication = this->*side.authentication;
    if (!credentials || !authentication || !m_request)
        return false;
    auto method = authentication->method();
    if (method == net::HTTPAuthenticationSchemeDigest || method == net::HTTPAuthenticationSchemeNTLM) {
        // Only Digest and NTLM are screened here, and a refusal fails the whole request, not just
        // this attempt.
        if (auto refused = refusedCredentials(*credentials, side.proxy)) {
            failWithError(refused);
            return false;
        }
    }
    // Credentials the challenge object cannot apply are dropped from the session store, so they
    // are not offered again.
    if (!authentication->applyCredentials(*m_request, *credentials)) {
        removeSessionCredentials(side, credentials);
        return false;
    }
    if (useKeychainPersistence)
        saveCredentialsToKeychain(side, credentials);
    if (useSessionPersistence) {
        SessionCredentials entry;
        entry.authentication = authentication;
        entry.credentials = credentials;
        entry.authenticationScheme = this->*side.scheme;
        // Proxy entries are keyed by proxy host and port; server entries by URL, plus the realm
        // only when one is known.
        if (side.proxy) {
            entry.host = proxyHost;
            entry.port = proxyPort;
            storeProxyAuthenticationCredentialsInSessionStore(entry);
        } else {
            entry.url = m_url;
            if (!authenticationRealm.empty())
                entry.authenticationRealm = authenticationRealm;
            storeAuthenticationCredentialsInSessionStore(entry);
        }
    }
    // Recorded as applied; the next challenge finds them at 879 and counts attempts instead of
    // searching again.
    this->*side.credentials = credentials;
    return true;
}

void HttpRequest::saveCredentialsToKeychain(const Credentials& credentials)
{
    std::lock_guard lock(m_cancelled_lock);
    saveCredentialsToKeychain(serverSide(), credentials);
}

void HttpRequest::saveProxyCredentialsToKeychain(const Credentials& credentials)
{
    std::lock_guard lock(m_cancelled_lock);
    saveCredentialsToKeychain(proxySide(), credentials);
}

void HttpRequest::saveCredentialsToKeychain(const AuthenticationSide& side, const Credentials& credentials)
{
    if (!credentials)
        return;
    // Saved with permanent persistence.
    net::URLCredential credential { credentials->username, credentials->password, net::URLCredential::Persistence::Permanent };
    // A server URL without a host saves nothing.
    if (side.proxy)
        saveCredentialsForProxy(credential, proxyHost, proxyPort, proxyAuthenticationRealm);
    else if (m_url && m_url->host())
        saveCredentials(credential, *m_url->host(), m_url->port().value_or(0), m_url->scheme().value_or(""), authenticationRealm);
}

bool HttpRequest::willAskDelegateForCredentials()
{
    std::lock_guard lock(m_cancelled_lock);
    return willAskDelegateForCredentials(serverSide());
}

bool HttpRequest::willAskDelegateForProxyCredentials()
{
    std::lock_guard lock(m_cancelled_lock);
    return willAskDelegateForCredentials(proxySide());
}

// Caller holds m_cancelled_lock. Synchronous requests never ask. A live delegate is asked whether
// it responds, else the queue, and only if that fails is the block looked at.
bool HttpRequest::willAskDelegateForCredentials(const AuthenticationSide& side)
{
    if (m_synchronous)
        return false;
    bool answers = false;
    if (auto held = m_delegate.lock())
        answers = held->respondsToSelector(side.selector);
    else if (m_queue)
        answers = m_queue->respondsToSelector(side.selector);
    if (!answers) {
        std::lock_guard lock(m_blocks_mutex);
        answers = static_cast<bool>(m_blocks.*side.block);
    }
    if (!answers)
        return false;
    auto request = self();
    const AuthenticationSide* which = &side;
    // The side is passed as a pointer to its function static, which lives for the whole program,
    // and the question itself is asked on the main thread.
    ns::runOnMain([request, which] { request->askDelegateForCredentials(*which); });
    return true;
}

void HttpRequest::askDelegateForCredentials()
{
    askDelegateForCredentials(serverSide());
}

void HttpRequest::askDelegateForProxyCredentials()
{
    askDelegateForCredentials(proxySide());
}

// Runs on the main thread. The party is read again here with the same preference as 1118: the
// delegate when still alive, else the queue; a responding party wins over the block.
void HttpRequest::askDelegateForCredentials(const AuthenticationSide& side)
{
    std::shared_ptr<HttpRequestDelegate> party;
    {
        std::lock_guard lock(m_cancelled_lock);
        if (auto held = m_delegate.lock())
            party = held;
        else
            party = m_queue;
    }
    if (party && party->respondsToSelector(side.selector)) {
        invokeSelector(*party, side.selector, *this);
        return;
    }
    Block block;
    {
        std::lock_guard lock(m_blocks_mutex);
        block = m_blocks.*side.block;
    }
    // The block was copied under m_blocks_mutex and runs after the mutex is released.
    if (block)
        block();
}

bool HttpRequest::showAuthenticationDialog()
{
    std::lock_guard lock(m_cancelled_lock);
    return showAuthenticationDialog(serverSide());
}

bool HttpRequest::showProxyAuthenticationDialog()
{
    std::lock_guard lock(m_cancelled_lock);
    return showAuthenticationDialog(proxySide());
}

bool HttpRequest::showAuthenticationDialog(const AuthenticationSide& side)
{
    // Synchronous requests, or a side whose dialog flag is off, show nothing, and the caller then
    // fails the request.
    if (m_synchronous || !(this->*side.shouldPresentDialog))
        return false;
    performOnMain([request = self()] { HttpAuthenticationDialog::presentAuthenticationDialogForRequest(request); });
    return true;
}

// Runs on the request's own loop. The supplied flag of the side named by m_authentication_needed
// lets findCredentials accept an empty user name or password.
void HttpRequest::retryUsingSuppliedCredentials()
{
    auto request = self();
    std::string mode;
    auto loop = requestLoop(&mode);
    loop->perform([request] {
        {
            std::lock_guard lock(request->m_cancelled_lock);
            if (request->m_authentication_needed == HttpAuthProxyNeeded)
                request->m_proxy_credentials_supplied = true;
            else
                request->m_credentials_supplied = true;
        }
        // A request whose HTTP request exists resumes the challenge; otherwise it is started from
        // the beginning.
        if (request->m_request)
            request->attemptToApplyCredentialsAndResume();
        else
            request->main();
    }, mode);
}

void HttpRequest::cancelAuthentication()
{
    auto request = self();
    std::string mode;
    auto loop = requestLoop(&mode);
    // The failure is delivered on the request's loop, like the retry above.
    loop->perform([request] { request->failAuthentication(); }, mode);
}

void HttpRequest::failAuthentication()
{
    failWithError(sharedHttpError(HttpErrorAuthentication));
}

void HttpRequest::applySessionCredentialsBeforeChallenge()
{
    // Applies stored credentials before any challenge; this needs the flag, session persistence
    // and a built request.
    if (!shouldPresentCredentialsBeforeChallenge || !useSessionPersistence || !m_request)
        return;
    // A caller-set Authorization header is left alone; with no stored challenge object the
    // credentials go as Basic.
    if (!headerValue(m_request_headers, "Authorization")) {
        if (auto found = findSessionAuthenticationCredentials(); found && found->credentials) {
            if (found->authentication) {
                if (found->authentication->applyCredentials(*m_request, *found->credentials))
                    authenticationScheme = found->authenticationScheme;
                else
                    removeAuthenticationCredentialsFromSessionStore(found->credentials);
            } else {
                addBasicAuthenticationHeaderWithUsername(found->credentials->username, found->credentials->password);
            }
        }
    }
    // Proxy credentials are applied whatever the headers hold; an entry without a challenge
    // object, or one that fails to apply, is removed from the store.
    if (auto found = findSessionProxyAuthenticationCredentials(); found && found->credentials) {
        if (!found->authentication || !found->authentication->applyCredentials(*m_request, *found->credentials))
            removeProxyAuthenticationCredentialsFromSessionStore(found->credentials);
    }
}

} // namespace http
