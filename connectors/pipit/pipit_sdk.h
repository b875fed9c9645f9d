// The Pipit connector's application side: registering the application key, probing for the
// client, sending a transfer object (transfer_objects.h) and taking the client's answer.
//
// Rules:
//  - The registered key is kept for the process; before registration no URL is ours and
//    handleOpenURL answers NO without reading anything.
//  - Main thread. A response made inside the application goes to the installed application
//    delegate's openURL, later on the main queue, as if the client had opened us.
//  - Debug lines go to the log only after enableDebugMode(true).
#pragma once

#include "connectors/pipit/transfer_objects.h"

#include "platform/foundation/string.h"

#include <memory>

namespace ns {
class URL;
}

namespace pipit {

class PPAuthorizeWebView;
class InstallPipitAppAlert;

class PipitSDKDelegate {
public:
    virtual ~PipitSDKDelegate() = default;
    virtual void didReceivePipitRequest(const std::shared_ptr<PPBaseRequest>& request) = 0;
    virtual void didReceivePipitResponse(const std::shared_ptr<PPBaseResponse>& response) = 0;
};

class PipitSDK {
public:
    static std::string hashKey() { return "5e0b8a3d71c94f26b0e7d1a98c3f4e52"; }
    static std::string webAuthorizeHost();
    static std::string webAuthorizeURL() { return webAuthorizeHost() + "/oauth2/authorize"; }
    static void enableDebugMode(bool enabled);
    static bool isPipitAppInstalled();
    static bool openPipitApp();
    static std::string getPipitAppInstallUrl();
    static Text getPipitAppSupportMaxSDKVersion();
    static std::string getSDKVersion() { return PipitSDKVersion; }

    static void didReceiveUnSupportedRequest(const std::shared_ptr<PPBaseRequest>& request);
    static void didReceiveUnSupportedResponse(const std::shared_ptr<PPBaseResponse>&) { }
    static void directlySendResponseToCurrentApp(const std::shared_ptr<PPBaseResponse>& response);
    // Hides the view, then answers this application with the response.
    static void didReceiveAuthorizeResponse(const std::shared_ptr<PPAuthorizeResponse>& response, const std::shared_ptr<PPAuthorizeWebView>& view);
    static bool handleOpenURL(const std::shared_ptr<ns::URL>& url, PipitSDKDelegate* delegate);
    static bool openAppWithTransferObject(const std::shared_ptr<PPDataTransferObject>& object);
    static bool sendRequest(const std::shared_ptr<PPBaseRequest>& request);
    static bool sendResponse(const std::shared_ptr<PPBaseResponse>& response);

    static std::string registedAppsPasteboardName() { return "pipitsdk_registed_apps"; }
    static std::string callbackSchemePrefix();
    static bool registerApp(const Text& appKey);
    static bool unregisterApp() { return true; }
    static Text registeredAppKey();

    // The value of the first well-placed "name=" (after "?", "&" or "#", or at the start),
    // letters compared without regard to case, up to "&" or "#", percent escapes removed.
    static Text queryValueWithName(std::string name, const std::string& url);
    static Text serializeURLString(const Text& url, const ns::Dictionary& params);
    static std::shared_ptr<ns::Dictionary> queryDictionaryOfURLQuery(std::string_view query, ns::StringEncoding encoding = ns::StringEncoding::UTF8);

    // The install alert, made on first need and kept for the process.
    static const std::shared_ptr<InstallPipitAppAlert>& installAlert();

    // For tests: the key and debug mode back to their start.
    static void reset();
};

} // namespace pipit
