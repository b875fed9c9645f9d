// The Palaver connector's application side: registering with the Palaver client, probing for
// it, sending it a request or response, and taking its reply when it opens us again.
//
// For: the share kit, which registers, sends a message and routes Palaver's URLs here.
// Rules:
//  - The two applications never talk directly: the sender stores a binary property list under
//    its own Palaver id in the named pasteboard "palaver_data" (file bytes beside it in
//    "palaver_file"), then opens the other by URL. Values sit under the type "content".
//  - Each pasteboard changes in one read-modify-write under the pasteboards' lock: a receiver
//    takes its own entry only and leaves other applications' entries waiting.
//  - Peer data is untrusted: what does not decode, or has another type than expected, counts as
//    absent; nothing raises.
//  - Nothing is read or delivered before registerApp: no URL is ours until we have an id.
//  - Safe from any thread: the kept id and account are guarded, the answer to a send comes from
//    the scheme registry, and the URL itself is opened on the main thread.
#pragma once

#include "connectors/palaver/app_communicate_data.h"

#include <memory>
#include <optional>
#include <string>

namespace ns {
class URL;
}

namespace ui {
class Pasteboard;
}

namespace palaver {

// Optional callbacks: the defaults ignore what they are given.
class PVApiDelegate {
public:
    virtual ~PVApiDelegate() = default;
    virtual void onReq(const std::shared_ptr<BaseReq>&) { }
    virtual void onResp(const std::shared_ptr<BaseResp>&) { }
};

class PalaverApiUtil {
public:
    static bool is2xScreen();
    static ns::Id propertyListFromData(const Bytes& data);
    static Bytes dataFromPropertyList(const ns::Id& plist);
    static Text getPalaverUrl(const Text& appID);
    static Text getAppUrl(const Text& appID);
    static bool isAppOpenUrl(const std::shared_ptr<ns::URL>& url, const Text& appID);
    static bool isAppInstalled(const Text& appID);
    static bool launchApp(const Text& appID);
    static bool isPVAppSupportApi();
    static Text _internal_getSDKVersion();
    static std::string getSDKVersion();
    // Opens on the main thread; answers at once whether some program takes the URL.
    static bool openURL(const std::string& url);
    // For tests: forget the cached screen scale.
    static void resetScreenScale();
};

class PVApiRegister {
public:
    static std::string getRegisterPasteboardName() { return "palaver_register"; }
    static std::shared_ptr<ns::Dictionary> getRegisterDictionary(const std::shared_ptr<ui::Pasteboard>& pasteboard);
    static Text getIconString();
    static std::shared_ptr<ns::Dictionary> buildAppDictionary(const std::string& appID);
    static bool registerApp(const Text& appID);
};

class AppCommunicate {
public:
    static std::string getDataPasteboardName() { return "palaver_data"; }
    static std::string getFilePasteboardName() { return "palaver_file"; }
    static std::shared_ptr<ui::Pasteboard> getDataPasteboard();
    static std::shared_ptr<ui::Pasteboard> getFilePasteboard();
    // Takes the application's entry out of the data pasteboard (the others stay); nil when
    // there is none or it is no dictionary.
    static std::shared_ptr<ns::Dictionary> takePropertyListForAppID(const Text& appID);
    static bool setPropertyList(const std::shared_ptr<ns::Dictionary>& plist, const Text& appID);
    static std::shared_ptr<ns::Dictionary> propertyListForAppID(const Text& appID) { return takePropertyListForAppID(appID); }
    static bool setAppCommunicateData(const std::shared_ptr<AppCommunicateData>& data, const Text& appID);
    // With no entry for the id: nil, and the file pasteboard is left alone.
    static std::shared_ptr<AppCommunicateData> appCommunicateDataForAppID(const Text& appID);
    static bool setFileData(const Bytes& data, const Text& appID);
    // Reads the file pasteboard and empties it.
    static Bytes fileDataForAppID(const Text& appID);
};

class PVApi {
public:
    static bool registerApp(const Text& appID);
    static bool isPVAppInstalled();
    static bool isPVAppSupportApi();
    static std::string getPVAppSupportMaxApiVersion();
    static std::string getApiVersion() { return PalaverSDKVersion; }
    static std::string getPVAppInstallUrl();
    static bool openPVApp();
    static bool returnPVApp() { return openPVApp(); }
    // Pairs split on "&", each at its first "="; the value is the rest, percent escapes
    // removed. Pairs without "=" or whose value is no UTF-8 are skipped.
    static std::shared_ptr<ns::Dictionary> parseURLParams(const Text& query);
    static bool handleAuthOpenUrl(const std::shared_ptr<ns::URL>& url, PVApiDelegate* delegate);
    static bool handleOpenURL(const std::shared_ptr<ns::URL>& url, PVApiDelegate* delegate);
    static bool sendReq(const std::shared_ptr<BaseReq>& request);
    static bool sendResp(const std::shared_ptr<BaseResp>& response);

    // For tests: the process-wide id and account back to nil.
    static void reset();
    static Text registeredAppID();
    static Text conversationAccount();
};

} // namespace palaver
