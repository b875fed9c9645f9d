// The sign-on page's redirect watcher on arbitrary addresses: what a hostile page can make the
// web view ask about. Beyond "no crash": a result is a sign-on (0) or an error (-3), always with
// the parameters it was read from.
#include "connectors/pipit/authorize_web_view.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string url(reinterpret_cast<const char*>(bytes), size);
    if (auto result = pipit::PPAuthorizeWebView::resultOfAddress(url)) {
        if ((result->code != 0 && result->code != -3) || !result->info)
            abort();
    }
    for (char split : { '#', '?' }) {
        auto form = pipit::PPAuthorizeWebView::fixedUrlStringFromURL(url, split);
        if (form.has_value() != (url.find(split) != std::string::npos))
            abort();
    }
    return 0;
}
