// OpenApi: the sign-on and story share through the KK or KZone program on the device. The request
// is a keyed archive in a pasteboard of its own; the partner is opened by a URL naming our
// "corvo"+app id scheme and that pasteboard; it answers with a URL on that scheme and its data in
// the same pasteboard. Class methods only, over process-wide state, main thread only.
#pragma once

#include "partner-kit/oauth/corvo_delegates.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/string.h"
#include "platform/foundation/url.h"

#include <memory>
#include <optional>
#include <string>

namespace ui {
class Pasteboard;
}

namespace corvo {

class CorvoOAuth;

// The pasteboard type both sides keep their archive under.
inline constexpr const char* OpenApiPasteboardType = "qzappDataType";

// A partner's answer to a sign-on, as read from its pasteboard. Values of the wrong type count
// as missing.
struct SignOnReply {
    bool cancelled = false;
    std::shared_ptr<ns::String> openid;
    std::shared_ptr<ns::String> accessToken;
    std::shared_ptr<ns::String> encrytoken;
    // Seconds; nullopt when absent.
    std::optional<long long> expiresIn;

    // The reply in a pasteboard item's archive bytes; nullopt when they hold no dictionary.
    static std::optional<SignOnReply> fromArchive(const ns::Data& archive);
    static SignOnReply fromDictionary(const ns::Dictionary& reply);
    // Absent: 30 days from now; 0: never; otherwise now + that many seconds.
    std::shared_ptr<ns::Date> expirationDate() const;
};

class OpenApi {
public:
    static bool registerApp(const std::shared_ptr<ns::String>& appId);
    // The old API receives the session values of a sign-on and every URL that is no app reply;
    // neither it nor the session delegate is owned.
    static bool registerApp(const std::shared_ptr<ns::String>& appId, const std::weak_ptr<CorvoSessionDelegate>& delegate,
        const std::weak_ptr<CorvoOAuth>& oldApi);
    static void clearParam();
    // "corvo" + app id; nil before the first registration.
    static std::shared_ptr<ns::String> registeredScheme();

    // 1 when KK is on the device, else 0.
    static int kkVersion();
    // 2 for a KZone that takes requests, 1 for an old one that only opens, else 0.
    static int kzoneVersion();
    static bool isKZoneInstalled();
    static bool canParseURL(const std::shared_ptr<ns::URL>& url);

    // Starts a sign-on in KK or KZone (KK first when `firstCall`); YES when one was opened. The
    // login delegate is held until the reply (weakly when it is the old API itself).
    static bool authorizeWithPermission(const std::shared_ptr<ns::Array>& permissions, const std::shared_ptr<CorvoLoginDelegate>& delegate, bool firstCall);
    static bool shareWithKZoneWithData(const std::shared_ptr<ns::Dictionary>& data);

    static bool handleOpenURL(const std::shared_ptr<ns::URL>& url);
    static bool processMessage(const std::shared_ptr<ns::URL>& url);

    // Archives `dictionary` into `pasteboard`, or into a new uniquely named one, remembers the
    // name and answers it; nil when nothing could be written.
    static std::shared_ptr<ns::String> saveDictionaryToPasteBoard(const std::shared_ptr<ns::Dictionary>& dictionary,
        const std::shared_ptr<ui::Pasteboard>& pasteboard);
    static ns::Id getDictionaryFromPasteBoard(const std::string& name);
    // The name of the last pasteboard written; empty when there is none.
    static std::string lastPasteboardName();

    static bool openKKWithCommand(int command, const std::string& pasteboardName);
    static bool openKZoneWithCommand(int command, const std::string& pasteboardName);
    static bool openKZone();
    static std::shared_ptr<ns::String> getKZoneInstallUrl() { return ns::str(""); }
    static std::shared_ptr<ns::String> getSupportingMaxApiVersion() { return ns::str("10.0"); }
    static std::shared_ptr<ns::String> getApiVersion() { return ns::str("1.1"); }

    // Whether a login delegate waits for an app reply (tests).
    static bool hasLoginDelegate();
    // Forgets every process-wide value, the scheme and the last pasteboard's name too (tests).
    static void resetForTesting();
};

} // namespace corvo
