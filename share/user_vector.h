// One web platform's user and token record, and the store of them keyed by share type, which
// keeps each record in the user defaults under "share_sdk_" + type.
//
// Rules: a token is valid when it is set and its expiry lies strictly after now (the process
// clock, so tests move it). Session key and secret are never stored. A stored entry or reply
// member of the wrong type reads as absent. Writes and removals synchronise at once. The set
// of types with records is fixed by the enabled platforms when the store is first made.
#pragma once

#include "share/share_objects.h"

#include "platform/foundation/date.h"

#include <map>
#include <memory>
#include <mutex>

namespace share {

class VVSocialShareUserInfo final : public ns::Object {
public:
    std::string_view className() const override { return "VVSocialShareUserInfo"; }

    void storeUserInfo(const std::shared_ptr<ns::Dictionary>& info);
    // From a token reply; "expires_in" (a number, or text read as one) is seconds from now and,
    // when absent, leaves the expiry as it was.
    void storeTokenInfo(const std::shared_ptr<ns::Dictionary>& info);
    void replyUserInfo(const std::shared_ptr<ns::Dictionary>& stored);
    void clearUserInfo();
    std::shared_ptr<ns::MutableDictionary> prepareDictionaryParams() const;
    bool isTokenInfoValid() const;

    Text name;
    Text headUrl;
    Text access_token;
    Text session_key;
    Text session_secret;
    std::shared_ptr<ns::Date> expires_in;
};

class VVSocialShareUserVector {
public:
    static std::shared_ptr<VVSocialShareUserVector> defaultUserVector();
    static void destroyUserVector();
    static std::string defaultsKey(const std::string& shareType) { return "share_sdk_" + shareType; }

    VVSocialShareUserVector();
    void initUserList();
    void updateUserInfo(const std::shared_ptr<VVSocialShareUserInfo>& info, const std::string& mediaType);
    void clearUserInfoStoreWithMediaType(const std::string& mediaType);
    std::shared_ptr<VVSocialShareUserInfo> getUserInfoWithMediaType(const Text& mediaType) const;

    std::map<std::string, std::shared_ptr<VVSocialShareUserInfo>> userList;
};

} // namespace share
