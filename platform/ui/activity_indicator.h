// ui::ActivityIndicatorView: the spinning wheel that says work is under way (the platform's
// UIActivityIndicatorView).
//
// For: three styles (large white 37 points, white and grey 20 points), starting and stopping,
// and hiding while stopped. Not for: progress (ProgressView).
// Rules: main thread only. The wheel has 12 spokes and turns one spoke every 1/12 s on the run
// loop's clock (a turn a second). With hidesWhenStopped (the default) the view is hidden until
// it starts. The view keeps its style's size.
#pragma once

#include "platform/ui/view.h"

namespace ns {
class Timer;
}

namespace ui {

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

class ActivityIndicatorView : public View {
public:
    static std::shared_ptr<ActivityIndicatorView> create(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;
    std::string_view className() const override { return "UIActivityIndicatorView"; }

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return m_style; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    bool hidesWhenStopped() const { return m_hides_when_stopped; }
    void setHidesWhenStopped(bool hides);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return m_timer != nullptr; }
    // Which spoke is brightest now, 0 to 11.
    int step() const { return m_step; }

    cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style);

private:
    std::shared_ptr<ns::Timer> m_timer;
    ActivityIndicatorViewStyle m_style;
    int m_step = 0;
    bool m_hides_when_stopped = true;
};

} // namespace ui
