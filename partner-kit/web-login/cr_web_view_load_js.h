// CRWebViewLoadJs: puts the encrypted token of an app sign-on into the local storage of the open
// platform's web page host, through a hidden web view that loads the host's home page and runs a
// short script in it.
//
// Rules: main thread only. One shared injector, made on first use and dropped by clear(). Each
// load's web view is held by the injector (and shown, zero-sized, in the key window) until its
// load ends; when the injector goes first, its web views are stopped, taken away and told
// nothing more, so no late callback reaches a dropped injector. Failures are silent.
#pragma once

#include "platform/foundation/string.h"
#include "platform/ui/web_view.h"

#include <memory>
#include <string>
#include <vector>

namespace corvo {

class CRWebViewLoadJs final : public ui::WebViewDelegate, public std::enable_shared_from_this<CRWebViewLoadJs> {
public:
    static std::shared_ptr<CRWebViewLoadJs> getInstance();
    static void clear();

    CRWebViewLoadJs() = default;
    ~CRWebViewLoadJs() override;
    CRWebViewLoadJs(const CRWebViewLoadJs&) = delete;
    CRWebViewLoadJs& operator=(const CRWebViewLoadJs&) = delete;

    // Stores the three values (replacing earlier ones) and starts one hidden load of the web page
    // host's "/". Nothing happens unless all three are given and none is empty.
    void loadJS(const std::shared_ptr<ns::String>& appId, const std::shared_ptr<ns::String>& openId, const std::shared_ptr<ns::String>& key);

    // The script for the stored values: entry open id + "_" + app id, the token URI-encoded by the
    // page, "document.domain" the web page host; every value an escaped string literal.
    std::string script() const;
    static std::string script(std::string_view entryName, std::string_view token, std::string_view domain);

    // Hidden loads not yet ended.
    size_t loadsInFlight() const { return m_views.size(); }

    bool shouldStartLoadWithRequest(ui::WebView& view, const std::shared_ptr<net::URLRequest>& request, ui::WebViewNavigationType type) override;
    void didFinishLoad(ui::WebView& view) override;
    void didFailLoadWithError(ui::WebView& view, const std::shared_ptr<ns::Error>& error) override;

private:
    void drop(ui::WebView& view);

    std::shared_ptr<ns::String> m_key;
    std::shared_ptr<ns::String> m_openId;
    std::shared_ptr<ns::String> m_appId;
    std::vector<std::shared_ptr<ui::WebView>> m_views;
};

} // namespace corvo
