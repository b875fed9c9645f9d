// The delegate the cache suites wait on: it notes how a request ended.
#pragma once

#include "http/http_request.h"

#include <string>

namespace download_cache_testing {

class Ender : public http::HttpRequestDelegate {
public:
    bool respondsToSelector(http::HttpSelector selector) const override
    {
        return selector == http::HttpSelector::RequestFinished || selector == http::HttpSelector::RequestFailed;
    }
    void requestFinished(http::HttpRequest&) override { outcome = "finished"; }
    void requestFailed(http::HttpRequest&) override { outcome = "failed"; }
    std::string outcome;
};

} // namespace download_cache_testing
