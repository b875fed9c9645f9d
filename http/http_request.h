// HttpRequest: one HTTP request with every setting it carries, run as an operation on the
// library's one network thread (or synchronously on the caller's thread), over the platform's
// HTTP read stream, reporting to a delegate, a queue, progress indicators and blocks — all on
// the main thread, in the order delegate, block, queue.
//
// Rules:
//  - Receivers (delegate, progress delegates) are held without ownership; a receiver cleared on
//    any thread hears nothing afterwards. A queue is held.
//  - Failures are errors of HttpRequestErrorDomain (codes below), never exceptions; the first
//    error a request records is the one it keeps.
//  - Blocks are released on the main thread.
//  - cancelPreviousDelegate(screen) cancels the shared queue's requests whose delegate is that
//    object (compared by owner, so a screen that is the delegate through a second base matches):
//    they end with code 4 and the screen hears nothing once the call returns.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/operation_queue.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/timer.h"
#include "platform/foundation/url.h"
#include "platform/net/byte_streams.h"
#include "platform/net/http_authentication.h"
#include "platform/net/http_cookie_storage.h"
#include "platform/net/http_message.h"
#include "platform/net/http_read_stream.h"
#include "platform/net/url_credential_storage.h"
#include "platform/ui/application.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

class HttpRequest;
class HttpDataDecompressor;
class HttpCacheDelegate;

inline constexpr const char* HttpRequestErrorDomain = "HttpRequestErrorDomain";
inline constexpr std::string_view HttpRequestRunLoopMode = "HttpRequestRunLoopMode";

enum HttpErrorType {
    HttpErrorConnectionFailure = 1,
    HttpErrorTimedOut = 2,
    HttpErrorAuthentication = 3,
    HttpErrorCancelled = 4,
    HttpErrorBadRequest = 5,
    HttpErrorBuildingRequest = 6,
    HttpErrorApplyingCredentials = 7,
    HttpErrorFileManagement = 8,
    HttpErrorTooManyRedirects = 9,
    HttpErrorUnhandledException = 10,
    HttpErrorCompression = 11,
};

enum HttpAuthenticationState { HttpAuthNotNeeded = 0, HttpAuthHTTPNeeded = 1, HttpAuthProxyNeeded = 2 };

// The string encodings a response may name (the platform's numbers).
inline constexpr unsigned StringEncodingASCII = 1;
inline constexpr unsigned StringEncodingUTF8 = 4;
inline constexpr unsigned StringEncodingISOLatin1 = 5;
inline constexpr unsigned StringEncodingUTF16 = 10;
inline constexpr unsigned StringEncodingWindowsCP1252 = 12;

using HeaderFields = net::HTTPMessage::HeaderFields;
// The value of `name` (any case) in `fields`.
std::optional<std::string> headerValue(const HeaderFields& fields, std::string_view name);
// The charset a Content-Type value names when none of the encodings above is it but the
// system's converter knows it by that name ("gbk", "big5", ...).
std::optional<std::string> convertibleCharset(const std::optional<std::string>& contentType);
// A body as UTF-8 text, read in `charset` when one is given, else in `encoding`; nil when the
// bytes do not decode. "utf-16" honours a byte-order mark (big-endian without one).
std::optional<std::string> decodeText(const ns::Data& data, unsigned encoding, const std::string& charset = {});

// The methods of the delegate protocol a selector slot can name.
enum class HttpSelector {
    None,
    RequestStarted,
    RequestDidReceiveResponseHeaders,
    RequestWillRedirectToURL,
    RequestFinished,
    RequestFailed,
    RequestRedirected,
    RequestDidReceiveData,
    AuthenticationNeeded,
    ProxyAuthenticationNeeded,
};

class HttpRequestDelegate {
public:
    virtual ~HttpRequestDelegate() = default;
    // Whether the delegate implements the method; unimplemented ones are never called.
    virtual bool respondsToSelector(HttpSelector selector) const = 0;
    virtual void requestStarted(HttpRequest&) { }
    virtual void requestDidReceiveResponseHeaders(HttpRequest&, const HeaderFields&) { }
    virtual void requestWillRedirectToURL(HttpRequest&, const std::shared_ptr<ns::URL>&) { }
    virtual void requestFinished(HttpRequest&) { }
    virtual void requestFailed(HttpRequest&) { }
    virtual void requestRedirected(HttpRequest&) { }
    virtual void requestDidReceiveData(HttpRequest&, const std::shared_ptr<ns::Data>&) { }
    virtual void authenticationNeededForRequest(HttpRequest&) { }
    virtual void proxyAuthenticationNeededForRequest(HttpRequest&) { }
};

// Calls the delegate method a selector slot names; None and unknown slots call nothing.
void invokeSelector(HttpRequestDelegate& target, HttpSelector selector, HttpRequest& request);

enum class HttpProgressSelector { SetProgress, DidReceiveBytes, DidSendBytes, IncrementDownloadSize, IncrementUploadSize };

class HttpProgressDelegate {
public:
    virtual ~HttpProgressDelegate() = default;
    virtual bool respondsToProgressSelector(HttpProgressSelector selector) const = 0;
    virtual void setProgress(float) { }
    virtual void requestDidReceiveBytes(HttpRequest&, int64_t) { }
    virtual void requestDidSendBytes(HttpRequest&, int64_t) { }
    virtual void requestIncrementDownloadSizeBy(HttpRequest&, int64_t) { }
    virtual void requestIncrementUploadSizeBy(HttpRequest&, int64_t) { }
};

// What a request's queue hears, under fixed methods (the network queue is one).
class HttpRequestQueue : public HttpRequestDelegate, public HttpProgressDelegate {
};

struct ConnectionRecord {
    uint64_t id = 0;
    std::string host;
    int port = 0;
    std::string scheme;
    std::optional<uint64_t> request;
    std::shared_ptr<net::HTTPReadStream> stream;
    std::optional<double> expires;
};

class HttpRequest : public ns::Operation {
public:
    using Block = std::function<void()>;
    // Bytes received this step and the size expected: a step is negative when a download
    // asked again takes back what its cut attempt had reported.
    using SizeBlock = std::function<void(int64_t, uint64_t)>;
    // Bytes sent this step and the body's length: a step is negative when a body sent again
    // takes back what had been reported.
    using SentBlock = std::function<void(int64_t, uint64_t)>;
    using AmountBlock = std::function<void(int64_t)>;
    using HeadersBlock = std::function<void(const HeaderFields&)>;
    using DataBlock = std::function<void(const std::shared_ptr<ns::Data>&)>;

    static std::shared_ptr<HttpRequest> requestWithURL(std::shared_ptr<ns::URL> url);
    // A request that uses `cache` (held without ownership) with `policy` (0: the cache's default).
    static std::shared_ptr<HttpRequest> requestWithURL(std::shared_ptr<ns::URL> url, const std::shared_ptr<HttpCacheDelegate>& cache, int policy = 0);
    ~HttpRequest() override;

    // Starting.
    void startAsynchronous();
    void startSynchronous();
    void start() override;
    void cancel() override;
    bool isConcurrent() const override { return true; }
    bool isExecuting() const { return m_in_progress.load(); }
    bool isFinished() const { return m_finished.load(); }
    bool isCancelled() const;
    void clearDelegatesAndCancel();
    // Stops the transfer without reporting anything.
    void cancelLoad();
    void failWithError(std::shared_ptr<ns::Error> error);
    // A HEAD request for the same URL and settings, reporting for this one.
    std::shared_ptr<HttpRequest> HEADRequest();
    // A new request with this one's settings (no response state, blocks or queue).
    virtual std::shared_ptr<HttpRequest> copy() const;

    // Cancels the shared queue's requests whose delegate is `delegate`.
    static void cancelPreviousDelegate(const std::shared_ptr<const void>& delegate);
    static std::shared_ptr<ns::OperationQueue> sharedQueue();

    // Target.
    std::shared_ptr<ns::URL> url() const;
    void setURL(std::shared_ptr<ns::URL> url);
    std::shared_ptr<ns::URL> originalURL() const { return m_original_url; }
    std::shared_ptr<ns::URL> redirectURL() const { return m_redirect_url; }
    std::string requestMethod() const;
    void setRequestMethod(std::string method);
    bool useHTTPVersionOne() const { return m_use_http_1_0; }
    void setUseHTTPVersionOne(bool value) { m_use_http_1_0 = value; }

    // Receivers.
    std::shared_ptr<HttpRequestDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<HttpRequestDelegate>& delegate);
    std::shared_ptr<HttpRequestQueue> queue() const;
    void setQueue(std::shared_ptr<HttpRequestQueue> queue);
    std::shared_ptr<HttpProgressDelegate> uploadProgressDelegate() const;
    void setUploadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate);
    std::shared_ptr<HttpProgressDelegate> downloadProgressDelegate() const;
    void setDownloadProgressDelegate(const std::shared_ptr<HttpProgressDelegate>& delegate);
    HttpSelector didStartSelector = HttpSelector::RequestStarted;
    HttpSelector didReceiveResponseHeadersSelector = HttpSelector::RequestDidReceiveResponseHeaders;
    HttpSelector willRedirectSelector = HttpSelector::RequestWillRedirectToURL;
    HttpSelector didFinishSelector = HttpSelector::RequestFinished;
    HttpSelector didFailSelector = HttpSelector::RequestFailed;
    HttpSelector didReceiveDataSelector = HttpSelector::RequestDidReceiveData;
    void setStartedBlock(Block block);
    void setHeadersReceivedBlock(HeadersBlock block);
    void setCompletionBlock(Block block);
    void setFailedBlock(Block block);
    void setBytesReceivedBlock(SizeBlock block);
    void setBytesSentBlock(SentBlock block);
    void setDownloadSizeIncrementedBlock(AmountBlock block);
    void setUploadSizeIncrementedBlock(AmountBlock block);
    void setDataReceivedBlock(DataBlock block);
    void setAuthenticationNeededBlock(Block block);
    void setProxyAuthenticationNeededBlock(Block block);
    void setRequestRedirectedBlock(Block block);
    int tag = 0;
    std::shared_ptr<ns::Object> userInfo;

    // Body.
    void appendPostData(const std::shared_ptr<const ns::Data>& data);
    // Copies the file in pieces; `onRead`, when given, sees each piece as it is copied.
    void appendPostDataFromFile(const std::string& path, const std::function<void(std::string_view)>& onRead = {});
    void setPostBody(std::shared_ptr<ns::MutableData> body) { m_post_body = std::move(body); }
    std::shared_ptr<ns::MutableData> postBody() const { return m_post_body; }
    std::shared_ptr<ns::Data> compressedPostBody() const { return m_compressed_post_body; }
    void setShouldStreamPostDataFromDisk(bool value) { m_stream_from_disk = value; }
    bool shouldStreamPostDataFromDisk() const { return m_stream_from_disk; }
    void setPostBodyFilePath(std::string path) { m_post_body_file_path = std::move(path); }
    const std::string& postBodyFilePath() const { return m_post_body_file_path; }
    uint64_t postLength() const { return m_post_length; }
    bool haveBuiltPostBody() const { return m_have_built_post_body; }
    bool shouldCompressRequestBody = false;
    virtual void buildPostBody();
    void setupPostBody();

    // Headers.
    void addRequestHeader(std::string name, std::string value);
    const HeaderFields& requestHeaders() const { return m_request_headers; }
    void setRequestHeaders(HeaderFields headers) { m_request_headers = std::move(headers); }
    void buildRequestHeaders();
    void applyCookieHeader();
    void applyAuthorizationHeader();
    void updatePartialDownloadSize();
    std::string userAgent;
    std::vector<net::HTTPCookie> requestCookies;
    bool useCookiePersistence = true;
    bool allowCompressedResponse = true;
    void addBasicAuthenticationHeaderWithUsername(const std::string& username, const std::string& password);

    // Response.
    const HeaderFields& responseHeaders() const { return m_response_headers; }
    int responseStatusCode() const { return m_response_status_code; }
    const std::string& responseStatusMessage() const { return m_response_status_message; }
    const std::vector<net::HTTPCookie>& responseCookies() const { return m_response_cookies; }
    uint64_t contentLength() const { return m_content_length; }
    unsigned responseEncoding() const { return m_response_encoding; }
    unsigned defaultResponseEncoding = StringEncodingISOLatin1;
    bool shouldWaitToInflateCompressedResponses = true;
    std::shared_ptr<ns::Data> rawResponseData() const;
    std::shared_ptr<ns::Data> responseData() const;
    std::optional<std::string> responseString() const;
    bool isResponseCompressed() const;

    // Files.
    std::string downloadDestinationPath;
    std::string temporaryFileDownloadPath;
    std::string temporaryUncompressedDataDownloadPath;
    bool allowResumeForFileDownloads = false;
    uint64_t partialDownloadSize() const { return m_partial_download_size; }

    // Progress.
    bool showAccurateProgress = true;
    bool shouldResetDownloadProgress = true;
    bool shouldResetUploadProgress = true;
    uint64_t totalBytesRead() const { return m_total_bytes_read; }
    uint64_t totalBytesSent() const { return m_total_bytes_sent; }
    void incrementDownloadSizeBy(int64_t amount);
    void incrementUploadSizeBy(int64_t amount);
    void updateProgressIndicators();
    std::shared_ptr<HttpRequest> mainRequest() const { return m_main_request.lock(); }

    // Background execution: a request that asks for it keeps a background task while it runs, and
    // is cancelled when the system's time for it runs out.
    bool shouldContinueWhenAppEntersBackground = false;
    ui::BackgroundTaskIdentifier backgroundTask() const;

    // Timing.
    double timeOutSeconds;
    int numberOfTimesToRetryOnTimeout = 0;
    int retryCount() const { return m_retry_count; }
    static double defaultTimeOutSeconds();
    static void setDefaultTimeOutSeconds(double seconds);

    // Redirects.
    bool shouldRedirect = true;
    bool shouldUseRFC2616RedirectBehaviour = false;
    int redirectCount() const { return m_redirect_count; }
    // For a receiver that confirmed a redirect.
    void redirectToURL(std::shared_ptr<ns::URL> url);

    // Security.
    bool validatesSecureCertificate = true;
    // A client certificate and its key (PEM files).
    void setClientCertificate(std::string certificateFile, std::string keyFile);

    // Authentication: a 401 or 407 is answered from the URL, these properties, the session store,
    // the keychain, the delegate, a block or the login sheet (http_authentication.cpp).
    std::string username, password, domain;
    std::string authenticationScheme;
    std::string authenticationRealm;
    std::string proxyUsername, proxyPassword, proxyDomain;
    std::string proxyAuthenticationScheme;
    std::string proxyAuthenticationRealm;
    int authenticationNeeded() const { return m_authentication_needed; }
    bool useSessionPersistence = true;
    bool useKeychainPersistence = false;
    bool shouldPresentCredentialsBeforeChallenge = true;
    bool shouldPresentAuthenticationDialog = false;
    bool shouldPresentProxyAuthenticationDialog = true;
    using Credentials = std::shared_ptr<const net::HTTPCredentials>;
    Credentials requestCredentials() const;
    Credentials proxyCredentials() const;
    int authenticationRetryCount() const;
    int proxyAuthenticationRetryCount() const;
    std::shared_ptr<net::HTTPAuthentication> requestAuthentication() const;
    std::shared_ptr<net::HTTPAuthentication> proxyAuthentication() const;
    // The state machines, on the request's thread after a completed 401 or 407.
    void attemptToApplyCredentialsAndResume();
    void attemptToApplyProxyCredentialsAndResume();
    Credentials findCredentials();
    Credentials findProxyCredentials();
    bool applyCredentials(const Credentials& credentials);
    bool applyProxyCredentials(const Credentials& credentials);
    void saveCredentialsToKeychain(const Credentials& credentials);
    void saveProxyCredentialsToKeychain(const Credentials& credentials);
    bool willAskDelegateForCredentials();
    bool willAskDelegateForProxyCredentials();
    void askDelegateForCredentials();
    void askDelegateForProxyCredentials();
    bool showAuthenticationDialog();
    bool showProxyAuthenticationDialog();
    // For whoever was asked (delegate, queue, block or the sheet), after setting the credentials.
    void retryUsingSuppliedCredentials();
    void cancelAuthentication();
    void failAuthentication();

    // Proxies: one the caller sets, the system's settings for the URL, or a PAC script's answer
    // (http_proxy.cpp). A 407 is matched to the proxy by its host and port.
    std::string proxyHost;
    int proxyPort = 0;
    // A net::ProxyType...; HTTP when unset.
    std::string proxyType;
    std::shared_ptr<ns::URL> PACurl;
    bool isPACFileRequest() const { return m_is_pac_file_request; }
    // True: go on with the start. False: the start waits for a PAC script, or the request failed.
    bool configureProxies();
    void fetchPACFile();
    void runPACScript(const std::optional<std::string>& script);
    void timeOutPACRead();

    // Bandwidth throttling, shared by every request of the process (http_throttle.cpp).
    void performThrottling();
    static bool isBandwidthThrottled();
    static unsigned long maxBandwidthPerSecond();
    // 0: no limit.
    static void setMaxBandwidthPerSecond(unsigned long bytes);
    static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
    static void recordBandwidthUsage();
    static unsigned long averageBandwidthUsedPerSecond();
    static void measureBandwidthUsage();
    static unsigned long maxUploadReadLength();
    static std::optional<double> throttleWakeTime();
    // The size of one response read of `bufferSize` under the allowance of the moment.
    static size_t throttledReadLength(size_t bufferSize);
    static void setShouldThrottleBandwidthForWWAN(bool throttle);
    static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
    static void registerForNetworkReachabilityNotifications();
    static void unsubscribeFromNetworkReachabilityNotifications();
    static bool isNetworkReachableViaWWAN();
    static void reachabilityChanged();
    // Test hook: no limit, no history, no WWAN mode.
    static void resetBandwidthAccountingForTesting();

    // Connections.
    bool shouldAttemptPersistentConnection = true;
    double persistentConnectionTimeoutSeconds = 60.0;
    bool connectionCanBeReused() const { return m_connection_can_be_reused; }
    std::optional<uint64_t> requestID() const { return m_request_id; }
    // The "id" of the connection record in use, if any.
    std::optional<uint64_t> connectionID() const;

    // Download cache: held without ownership; a new request takes the class's default cache.
    // Only GET requests keep theirs when they start.
    std::shared_ptr<HttpCacheDelegate> downloadCache() const;
    void setDownloadCache(const std::shared_ptr<HttpCacheDelegate>& cache);
    int cachePolicy = 0;
    int cacheStoragePolicy = 0;
    double secondsToCache = 0;
    bool didUseCachedResponse() const { return m_did_use_cached_response; }
    static void setDefaultCache(std::shared_ptr<HttpCacheDelegate> cache);
    static std::shared_ptr<HttpCacheDelegate> defaultCache();

    // State.
    bool complete() const { return m_complete; }
    std::shared_ptr<ns::Error> error() const;
    bool isSynchronous() const { return m_synchronous; }

    // Class services.
    static void setDefaultUserAgentString(std::optional<std::string> agent);
    static std::optional<std::string> defaultUserAgentString();
    static std::shared_ptr<ns::RunLoop> threadForRequest();
    static std::string base64forData(const ns::Data& data);
    static std::shared_ptr<ns::Date> dateFromRFC1123String(std::string_view text);
    // Splits a Content-Type value; `encoding` changes only for a known charset.
    static void parseMimeType(std::string* mimeType, unsigned* encoding, const std::optional<std::string>& contentType);
    static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
    static bool isNetworkInUse();
    // The application's network activity indicator: shown while any request transfers, hidden
    // half a second after the last one stopped unless another started meanwhile.
    static void showNetworkActivityIndicator();
    static void hideNetworkActivityIndicator();
    static void hideNetworkActivityIndicatorAfterDelay();
    static void hideNetworkActivityIndicatorIfNeeeded();
    static void setShouldUpdateNetworkActivityIndicator(bool update);
    static bool isMultitaskingSupported();
    // The session stores of credentials that worked: entries are told apart by their
    // credentials object (identity, not contents). A server entry has a URL (and a realm when
    // the challenge had one); a proxy entry a host and port. Basic credentials sent before any
    // challenge are kept without an authentication object.
    struct SessionCredentials {
        std::shared_ptr<net::HTTPAuthentication> authentication;
        Credentials credentials;
        std::shared_ptr<ns::URL> url;
        std::string host;
        int port = 0;
        std::string authenticationScheme;
        std::optional<std::string> authenticationRealm;
    };
    static void storeAuthenticationCredentialsInSessionStore(const SessionCredentials& entry);
    static void removeAuthenticationCredentialsFromSessionStore(const Credentials& credentials);
    std::optional<SessionCredentials> findSessionAuthenticationCredentials() const;
    static void storeProxyAuthenticationCredentialsInSessionStore(const SessionCredentials& entry);
    static void removeProxyAuthenticationCredentialsFromSessionStore(const Credentials& credentials);
    std::optional<SessionCredentials> findSessionProxyAuthenticationCredentials() const;
    // The keychain's credentials for a server or a proxy (the device's credential storage).
    static void saveCredentials(const net::URLCredential& credential, const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static void saveCredentialsForProxy(const net::URLCredential& credential, const std::string& host, int port, const std::string& realm);
    static std::optional<net::URLCredential> savedCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static std::optional<net::URLCredential> savedCredentialsForProxy(const std::string& host, int port, const std::string& realm);
    static void removeCredentialsForHost(const std::string& host, int port, const std::string& protocol, const std::string& realm);
    static void removeCredentialsForProxy(const std::string& host, int port, const std::string& realm);
    static std::vector<net::HTTPCookie> sessionCookies();
    static void setSessionCookies(std::vector<net::HTTPCookie> cookies);
    static void addSessionCookie(const net::HTTPCookie& cookie);
    static void clearSession();
    // The connection pool, for inspection.
    static std::vector<ConnectionRecord> connectionPoolSnapshot();
    static void expirePersistentConnections();
    // Splits Set-Cookie values joined by ", " without breaking Expires dates.
    static std::vector<std::string> splitSetCookieHeader(std::string_view joined);

    struct Token { };
    HttpRequest(Token, std::shared_ptr<ns::URL> url);

protected:
    void main() override;
    // A body that cannot be put together: the request fails with `error` when it starts, so
    // the failure is reported to whoever listens by then.
    void setPendingBodyError(std::shared_ptr<ns::Error> error)
    {
        if (!m_body_error)
            m_body_error = std::move(error);
    }
    // How much body has been appended so far; cutting back to such a length drops what was
    // appended after it (a body that has to be written again from there).
    uint64_t appendedPostLength() const;
    void truncatePostBody(uint64_t length);
    // Copies this request's settings into `other` (of the same class).
    void copySettingsInto(HttpRequest& other) const;
    // Runs `fn` on the main thread: at once when already there, else later.
    static void performOnMain(std::function<void()> fn);
    std::shared_ptr<HttpRequest> self() { return std::static_pointer_cast<HttpRequest>(shared_from_this()); }

private:
    friend class HttpNetworkQueue;
    friend class HttpInputStream;
    void startRequest();
    // The loop the request's work runs on, and the mode to post there in.
    std::shared_ptr<ns::RunLoop> requestLoop(std::string* mode) const;
    void chooseConnectionLocked();
    // Takes this request's connection out of the pool and closes it: an exchange cut short on it
    // leaves it unfit for another request.
    void dropConnection();
    // Closes and lets go of the download's output streams (the file as received and as inflated).
    void closeFileDownloadStreams();
    void updateStatus();
    void checkRequestStatus();
    bool shouldTimeOut();
    void cancelOnRequestThread();
    void markAsFinished();
    void scheduleReadStream();
    void unscheduleReadStream();
    void destroyReadStream();
    void handleNetworkEvent(net::HTTPReadStream::Event event);
    void handleBytesAvailable();
    void handleStreamComplete();
    // Whether received bytes go to a block or the delegate rather than to the download file.
    bool receivedDataIsHandedOn();
    void handleStreamError();
    bool retryUsingNewConnection();
    void readResponseHeaders();
    bool willRedirect();
    void performRedirect();
    // Drops what answers or identifies the request to the origin it leaves.
    void forgetCredentialsOfOrigin();
    bool willAskDelegateToConfirmRedirect();
    void parseStringEncodingFromHeaders();
    void releaseConnectionLocked();
    // Answers the request from its download cache.
    void useDataFromCache();
    // A cached answer replaces one whose headers have just come: its transfer goes.
    void endTransferForCachedResponse();
    // Whether received bytes go to a data block or the delegate instead of being kept.
    bool passesDataToReceivers() const;
    std::shared_ptr<ns::Error> replaceDestination(const std::string& from, bool inflate);
    // Opens the inflated download file afresh; when `append`, first inflates into it the bytes an
    // earlier attempt kept, which the answer now arriving continues.
    std::shared_ptr<ns::Error> inflateKeptPartialDownload(bool append);
    // Fails the request with `error`, keeping nothing of its body: not in memory, no partial file.
    void failAndDropBody(std::shared_ptr<ns::Error> error);
    bool removeTemporaryFile(std::string& path);

    // Reports.
    void requestStarted();
    void requestReceivedResponseHeaders(HeaderFields headers);
    void requestWillRedirectToURL(std::shared_ptr<ns::URL> url);
    void requestRedirected();
    void requestFinished();
    void reportFinished();
    void reportFailure();
    void passOnReceivedData(std::shared_ptr<ns::Data> data);
    void callDelegate(HttpSelector selector, const std::function<void(HttpRequestDelegate&)>& call);
    void updateUploadProgress();
    void updateDownloadProgress();
    void removeUploadProgressSoFar();
    void removeDownloadProgressSoFar();
    void callProgress(bool upload, HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call);
    void callQueueProgress(HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call);
    // Both: the queue's progress receiver and this request's own.
    void tellProgress(bool upload, HttpProgressSelector selector, const std::function<void(HttpProgressDelegate&)>& call);
    void updateProgressIndicator(bool upload, uint64_t progress, uint64_t total);
    void releaseBlocksOnMainThread();

    void beginBackgroundTask();
    void endBackgroundTaskLater();

    mutable std::recursive_mutex m_cancelled_lock;
    ui::BackgroundTaskIdentifier m_background_task = ui::BackgroundTaskInvalid;
    std::shared_ptr<ns::URL> m_url;
    std::shared_ptr<ns::URL> m_original_url;
    std::shared_ptr<ns::URL> m_redirect_url;
    std::string m_method = "GET";
    bool m_use_http_1_0 = false;

    std::weak_ptr<HttpRequestDelegate> m_delegate;
    std::shared_ptr<HttpRequestQueue> m_queue;
    std::weak_ptr<HttpProgressDelegate> m_upload_progress_delegate;
    std::weak_ptr<HttpProgressDelegate> m_download_progress_delegate;
    struct Blocks {
        Block started, completion, failure, authenticationNeeded, proxyAuthenticationNeeded, redirected;
        HeadersBlock headersReceived;
        SizeBlock bytesReceived;
        SentBlock bytesSent;
        AmountBlock downloadSizeIncremented, uploadSizeIncremented;
        DataBlock dataReceived;
    };
    mutable std::mutex m_blocks_mutex;
    Blocks m_blocks;
    // The block now set in `field`, read under the blocks' lock: another thread may set it.
    template <class B>
    B currentBlock(B Blocks::*field) const;
    // Calls the block in `field` on the main thread with `args`, if one is set now and still then.
    template <class B, class... Args>
    void callBlockOnMain(B Blocks::*field, Args... args);
    void incrementSizeBy(bool upload, int64_t amount);

    std::shared_ptr<ns::MutableData> m_post_body;
    std::shared_ptr<ns::Data> m_compressed_post_body;
    bool m_stream_from_disk = false;
    std::string m_post_body_file_path;
    std::string m_compressed_post_body_file_path;
    bool m_did_create_temporary_post_data_file = false;
    std::shared_ptr<net::OutputStream> m_post_body_write_stream;
    // What the write stream has written to the body's file since it was opened.
    uint64_t m_post_body_file_length = 0;
    std::shared_ptr<net::InputStream> m_post_body_read_stream;
    uint64_t m_post_length = 0;
    bool m_have_built_post_body = false;
    // A body that could not be put together: the request fails when it starts.
    std::shared_ptr<ns::Error> m_body_error;

    HeaderFields m_request_headers;
    bool m_have_built_request_headers = false;

    HeaderFields m_response_headers;
    int m_response_status_code = 0;
    std::string m_response_status_message;
    std::vector<net::HTTPCookie> m_response_cookies;
    uint64_t m_content_length = 0;
    std::shared_ptr<ns::MutableData> m_raw_response_data;
    // A compressed body kept in memory, inflated once when its end was checked; cleared with it.
    std::shared_ptr<ns::Data> m_inflated_response_data;
    unsigned m_response_encoding = 0;
    // Set when the response names a charset only the converter knows.
    std::string m_response_charset;
    std::shared_ptr<HttpDataDecompressor> m_data_decompressor;
    std::shared_ptr<net::OutputStream> m_file_download_output_stream;
    std::shared_ptr<net::OutputStream> m_inflated_file_download_output_stream;
    uint64_t m_partial_download_size = 0;
    std::optional<bool> m_append_download;

    uint64_t m_total_bytes_read = 0;
    uint64_t m_total_bytes_sent = 0;
    uint64_t m_last_bytes_read = 0;
    uint64_t m_last_bytes_sent = 0;
    uint64_t m_upload_buffer_size = 0;
    // What this attempt told receivers of its upload: a restart takes both back.
    int64_t m_upload_sent_reported = 0;
    int64_t m_upload_size_reported = 0;
    // Likewise for the download: the size its answers added (to the request a HEAD serves, for
    // a HEAD) and the bytes it reported received.
    int64_t m_download_size_reported = 0;
    int64_t m_download_received_reported = 0;
    bool m_updated_progress = false;
    std::weak_ptr<HttpRequest> m_main_request;

    double m_last_activity_time = -1;
    int m_retry_count = 0;
    bool m_will_retry_request = false;
    std::shared_ptr<ns::Timer> m_status_timer;
    std::string m_run_loop_mode { ns::DefaultRunLoopMode };
    std::shared_ptr<ns::RunLoop> m_run_loop;
    bool m_synchronous = false;

    bool m_needs_redirect = false;
    int m_redirect_count = 0;
    std::string m_client_certificate_file, m_client_key_file;
    int m_authentication_needed = 0;
    bool m_have_authentication_object = false;
    // Authentication state (http_authentication.cpp); one set for the server, one for the proxy.
    struct AuthenticationSide;
    static const AuthenticationSide& serverSide();
    static const AuthenticationSide& proxySide();
    void attemptToApplyCredentialsAndResume(const AuthenticationSide& side);
    Credentials findCredentials(const AuthenticationSide& side);
    bool applyCredentials(const AuthenticationSide& side, const Credentials& credentials);
    void saveCredentialsToKeychain(const AuthenticationSide& side, const Credentials& credentials);
    bool willAskDelegateForCredentials(const AuthenticationSide& side);
    void askDelegateForCredentials(const AuthenticationSide& side);
    bool showAuthenticationDialog(const AuthenticationSide& side);
    std::optional<SessionCredentials> findSessionCredentials(const AuthenticationSide& side) const;
    void removeSessionCredentials(const AuthenticationSide& side, const Credentials& credentials);
    // Restarts with stored credentials; true when it did.
    bool resumeWithSessionCredentials(const AuthenticationSide& side);
    void applySessionCredentialsBeforeChallenge();
    std::shared_ptr<net::HTTPAuthentication> m_request_authentication, m_proxy_authentication;
    Credentials m_request_credentials, m_proxy_credentials;
    int m_authentication_retry_count = 0, m_proxy_authentication_retry_count = 0;
    // Whoever was asked answered: the request's own pair counts even when a field is empty.
    bool m_credentials_supplied = false, m_proxy_credentials_supplied = false;
    // The head of the challenge being answered.
    std::shared_ptr<net::HTTPMessage> m_response_head;

    bool m_connection_can_be_reused = false;
    std::shared_ptr<ConnectionRecord> m_connection_info;
    std::optional<uint64_t> m_request_id;
    std::shared_ptr<net::HTTPReadStream> m_read_stream;
    std::unique_ptr<uint8_t[]> m_read_buffer;
    size_t m_read_buffer_size = 0;
    bool m_read_stream_is_scheduled = false;
    std::shared_ptr<net::HTTPMessage> m_request;

    // Proxy auto-configuration in progress.
    bool m_is_pac_file_request = false;
    std::shared_ptr<HttpRequest> m_pac_file_request;
    std::shared_ptr<net::InputStream> m_pac_file_read_stream;
    std::shared_ptr<ns::MutableData> m_pac_file_data;
    std::shared_ptr<ns::Timer> m_pac_read_timer;
    // Set while the shared queue is one wider for this request's script fetch.
    std::shared_ptr<std::atomic<bool>> m_pac_widened_queue;
    void readPACFile();
    void endPACRead(bool reachedEnd);
    void finishedDownloadingPACFile(const std::shared_ptr<HttpRequest>& fetch);
    void stopPACWork();
    // Widens (or narrows again) the shared queue, under the connection pool's lock.
    static void widenSharedQueue(long delta);

    std::atomic<bool> m_in_progress { false };
    std::atomic<bool> m_finished { false };
    std::atomic<bool> m_complete { false };
    bool m_download_complete = false;
    bool m_have_examined_headers = false;
    bool m_cancelled = false;
    std::weak_ptr<HttpCacheDelegate> m_download_cache;
    std::atomic<bool> m_did_use_cached_response { false };
    std::shared_ptr<ns::Error> m_error;
};

std::shared_ptr<ns::Error> httpError(long code, std::string description, std::shared_ptr<ns::Error> underlying = nullptr);
// The one error object of a code that has one (time-out, authentication, cancel, bad request,
// too many redirects).
std::shared_ptr<ns::Error> sharedHttpError(long code);

} // namespace http
