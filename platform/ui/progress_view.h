// ui::ProgressView: a bar that fills as work progresses (the platform's UIProgressView).
//
// For: a progress between 0 and 1 in two styles (default, bar). Not for: unknown durations
// (ActivityIndicatorView).
// Rules: main thread only. Progress is clamped into [0, 1]; NaN is ignored. Made 150 x 9 points,
// the platform's height; sizeToFit keeps the width and takes that height.
#pragma once

#include "platform/ui/view.h"

namespace ui {

enum class ProgressViewStyle { Default, Bar };

class ProgressView : public View {
public:
    static constexpr cg::CGFloat height = 9;

    static std::shared_ptr<ProgressView> create(ProgressViewStyle style = ProgressViewStyle::Default);
    std::string_view className() const override { return "UIProgressView"; }

    ProgressViewStyle progressViewStyle() const { return m_style; }
    void setProgressViewStyle(ProgressViewStyle style);
    float progress() const { return m_progress; }
    void setProgress(float progress);

    cg::Size sizeThatFits(cg::Size size) const override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

protected:
    explicit ProgressView(ProgressViewStyle style);

private:
    ProgressViewStyle m_style;
    float m_progress = 0;
};

} // namespace ui
