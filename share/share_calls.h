// The open-API calls that report to a caller's result block: the signed-in user's profile on
// one platform, and publishing a content to one platform or to several in one batch.
//
// Rules: a single share without a valid token signs in first (through the partner application,
// else the web sign-in page) and publishes with the token that sign-on stored; a sign-on that
// stored none fails with local error 1002. A batch stops at the first platform without a valid token (1002) and signs in
// nothing. An image given by address wins over picture data.
#pragma once

#include "share/share_request.h"

namespace share {

class VVSocialShareContent;

class VVSocialShareGetUserInfo final : public VVSocialShareAPIBase {
public:
    static std::shared_ptr<VVSocialShareGetUserInfo> shareUserInfoRequest();
    static void destroyUserInfoRequest();
    void getUserInfoWithMediaType(const Text& mediaType, ShareResultHandler handler);
};

class VVSocialSharePublish final : public VVSocialShareAPIBase, public std::enable_shared_from_this<VVSocialSharePublish> {
public:
    static std::shared_ptr<VVSocialSharePublish> sharePublish();
    static void destroyPublish();
    void singlePlatformShareWithMediaType(const Text& mediaType, const std::shared_ptr<VVSocialShareContent>& content, ShareResultHandler handler);
    void multiplePlatformShareWithMediaTypes(const std::vector<std::string>& mediaTypes, const std::shared_ptr<VVSocialShareContent>& content,
        ShareResultHandler handler);

private:
    // The share parameters and URL for `content`: the upload path when the last image entry
    // has picture data and no address.
    static std::pair<std::string, std::shared_ptr<ns::MutableDictionary>> shareRequest(const std::shared_ptr<VVSocialShareContent>& content, bool batch);
};

} // namespace share
