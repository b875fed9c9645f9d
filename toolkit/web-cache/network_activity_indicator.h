// WdNetworkActivityIndicator: keeps the status bar's network activity indicator on while any
// picture download of the web data cache runs.
//
// Not for: other network users (they steer the application's indicator themselves).
// Rules: main thread only (downloads start and end there). Activities are counted: the
// indicator stays on until the last one has stopped, and a stop without a start does nothing.
#pragma once

#include <memory>

namespace toolkit {

class WdNetworkActivityIndicator {
public:
    static std::shared_ptr<WdNetworkActivityIndicator> sharedActivityIndicator();

    void startActivity();
    void stopActivity();

    // Activities started and not yet stopped.
    int activityCount() const { return m_count; }

    struct Token { };
    explicit WdNetworkActivityIndicator(Token) { }

private:
    // The one place that tells the status bar.
    void setIndicatorVisible(bool visible);

    int m_count = 0;
};

} // namespace toolkit
