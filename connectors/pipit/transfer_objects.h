// The objects that travel between an application and the Pipit client: requests and responses
// that know their id, their pasteboard, their URLs, their dictionary form and their checks.
//
// Rules:
//  - A transfer object lives on the named pasteboard "pipitsdk_<type>_<MD5 of its id>", items
//    {"transferObject": archive of its dictionary}, {"userInfo": archive}, {"app": archive},
//    {"sdkVersion": "2.1"}. Archives are keyed archives of plain property lists.
//  - "__class" in a peer's dictionary makes only a class registered in the platform's class
//    registry whose ancestry holds the expected base (PPBaseRequest or PPBaseResponse); any
//    other name gives the expected base's empty object, which then fails its checks.
//  - Peer values of another type than expected count as absent. Nothing raises.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/date.h"
#include "platform/foundation/object.h"
#include "platform/ui/pasteboard.h"

#include <memory>
#include <optional>
#include <string>

namespace pipit {

using Text = std::optional<std::string>;

inline constexpr const char* PipitSDKVersion = "2.1";

// The calling application as it travels with every object.
class PipitSDK3rdApp final : public ns::Object {
public:
    std::string_view className() const override { return "PipitSDK3rdApp"; }
    bool isEqual(const ns::Object& other) const override;

    static std::string callbackSchemePrefix() { return "pp"; }
    static std::string callbackSchemeWithAppKey(const std::string& key) { return "pp" + key + "://"; }
    // From the application's bundle, with the registered key (nil before registration).
    static std::shared_ptr<PipitSDK3rdApp> currentApp();
    static std::shared_ptr<ns::Dictionary> dictionaryWithApp(const PipitSDK3rdApp& app);
    static std::shared_ptr<PipitSDK3rdApp> appWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);

    std::string callbackScheme() const { return callbackSchemeWithAppKey(appKey.value_or("")); }
    bool isAppInstalled() const;

    Text name, appKey, bundleID;
    std::shared_ptr<ns::Data> iconData;
};

class PPDataTransferObject : public ns::Object {
public:
    std::string_view className() const override { return "PPDataTransferObject"; }

    static std::string UUID();
    static std::string pasteboardNameWithID(const std::string& type, const std::string& id);
    static std::string openPipitAppSchemeWithID(const std::string& type, const std::string& id);
    static std::string open3rdAppSchemeWithID(const std::string& type, const std::string& id, const std::string& appKey);
    static void removeFromPasteboardWithID(const std::string& type, const std::string& id);
    // Registers the transfer-object classes in the platform's class registry.
    static void registerClasses();

    virtual Text transferType() const { return std::nullopt; }
    virtual Text objectID() const { return std::nullopt; }
    virtual void setObjectID(Text) { }
    virtual bool canBeSent() const { return false; }
    virtual bool canBeReceived() const { return false; }
    virtual Text validate() const { return std::nullopt; }
    Text validateUserInfo() const;
    virtual Text validateBeforeSend() const;
    virtual Text validateAfterReceive() const;
    virtual void storeToDictionary(ns::MutableDictionary& dictionary) const;
    virtual void loadFromDictionary(const ns::Dictionary& dictionary);

    std::string pasteboardName() const;
    ui::Pasteboard::Items transferObjectsForPasteboard() const;
    std::string openPipitAppScheme() const;
    std::string open3rdAppSchemeWithAppKey(const std::string& appKey) const;
    virtual void removeFromPasteboard() const;

    // Read from the object's pasteboard on first ask when not set.
    ns::Id userInfo() const;
    void setUserInfo(ns::Id value) { m_userInfo = std::move(value); }

    std::shared_ptr<PipitSDK3rdApp> app;
    Text sdkVersion = std::string(PipitSDKVersion);
    bool shouldOpenPipitAppInstallPageIfNotInstalled = true;

protected:
    PPDataTransferObject() = default;

private:
    mutable ns::Id m_userInfo;
};

class PPBaseResponse;

// What a request may name as its delegate. The connector keeps it without owning it and never
// calls it.
class PipitSDKRequestDelegate {
public:
    virtual ~PipitSDKRequestDelegate() = default;
};

class PPBaseRequest : public PPDataTransferObject {
public:
    PPBaseRequest() : requestID(UUID()) { }
    std::string_view className() const override { return "PPBaseRequest"; }
    template <class T = PPBaseRequest>
    static std::shared_ptr<T> request() { return std::make_shared<T>(); }
    // The object on the request pasteboard for the id; nil when there is none.
    static std::shared_ptr<PPBaseRequest> objectFromPasteboardWithID(const std::string& id);
    // A request of the class "__class" names, filled from the dictionary; nil without "__class"
    // or when it names no request class.
    static std::shared_ptr<PPBaseRequest> mappedObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);

    Text transferType() const override { return "request"; }
    Text objectID() const override { return requestID; }
    void setObjectID(Text id) override { requestID = std::move(id); }
    // An empty response of the class that answers this request.
    virtual std::shared_ptr<PPBaseResponse> associateResponse() const;
    bool canAssociateWithResponse(const PPBaseResponse& response) const;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;

    Text requestID;
    // Not owned, never called, never stored with the request.
    std::weak_ptr<PipitSDKRequestDelegate> delegate;
};

class PPBaseResponse : public PPDataTransferObject {
public:
    PPBaseResponse() : responseID(UUID()) { }
    std::string_view className() const override { return "PPBaseResponse"; }
    template <class T = PPBaseResponse>
    static std::shared_ptr<T> response() { return std::make_shared<T>(); }
    // The object on the response pasteboard for the id, with the user information of the
    // request it answers; nil when there is none.
    static std::shared_ptr<PPBaseResponse> objectFromPasteboardWithID(const std::string& id);
    // The same mapping within the responses.
    static std::shared_ptr<PPBaseResponse> mappedObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary);

    Text transferType() const override { return "response"; }
    Text objectID() const override { return responseID; }
    void setObjectID(Text id) override { responseID = std::move(id); }
    Text validateBeforeSend() const override;
    Text validateAfterReceive() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;
    void removeFromPasteboard() const override;

    Text requestID;
    Text responseID;
    int statusCode = 0;
    ns::Id requestUserInfo;
};

class PPAuthorizeResponse;

class PPAuthorizeRequest final : public PPBaseRequest {
public:
    std::string_view className() const override { return "PPAuthorizeRequest"; }
    std::shared_ptr<PPBaseResponse> associateResponse() const override;
    bool canBeSent() const override { return true; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;

    Text redirectURI, scope;
};

class PPAuthorizeResponse final : public PPBaseResponse {
public:
    std::string_view className() const override { return "PPAuthorizeResponse"; }
    bool canBeReceived() const override { return true; }
    Text validate() const override;
    void storeToDictionary(ns::MutableDictionary& dictionary) const override;
    void loadFromDictionary(const ns::Dictionary& dictionary) override;

    Text userID, accessToken;
    std::shared_ptr<ns::Date> expirationDate;
};

// Keyed archives of plain property lists; nil (never a raise) for what cannot be written or read.
std::shared_ptr<ns::Data> archivePlain(const ns::Id& value);
ns::Id unarchivePlain(const ns::Data& data);

} // namespace pipit
