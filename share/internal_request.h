// VVSocialShareInternalRequest: the open API's link conversion, share statistics and token
// exchange, used by the kit itself. No network check and no alert here: callers decide what a
// failure means. Each call answers its own handler once (nil handlers are not called).
#pragma once

#include "share/share_request.h"

namespace share {

class VVSocialShareInternalRequest {
public:
    static std::shared_ptr<VVSocialShareInternalRequest> shareInternalRequest();
    static void destroyStatistics();
    // "media_type" for a statistics type: 0 palaver, 1 email, 2 sms, anything else palaver.
    static std::string statisticsMediaType(int statisticsType);

    void convertShareUrlWithStatisticsType(int statisticsType, const Text& url, ShareResultHandler handler);
    void statisticsShareUrlWithStatisticsType(int statisticsType, const Text& url, ShareResultHandler handler);
    void convertThirdPlatformTokenWithMediaType(const Text& mediaType, const Text& mediaToken, const Text& mediaUid, ShareResultHandler handler);

    std::shared_ptr<VVSocialShareRequest> request() const { return m_calls.request(); }

private:
    void send(const std::string& url, const std::string& method, const std::shared_ptr<ns::Dictionary>& params, ShareResultHandler handler);
    VVSocialShareCalls m_calls;
};

} // namespace share
