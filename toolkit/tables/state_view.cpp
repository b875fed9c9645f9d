/*
 * Builds the 40-point strip shown at one end of the table and shows its states. create sizes the
 * strip and makes the type either header or footer. setUp adds a spinner, an arrow image chosen by
 * type, and two centred labels (state on top, time below), then starts the strip idle. changeState
 * resets the spinner and arrow, then sets text, rotation and visibility for the state inside one
 * view animation block. updateTimeLabel writes the current local time into the lower label.
 */
#include "toolkit/tables/state_view.h"

#include "platform/foundation/date.h"
#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/ui/image_named.h"

#include <cmath>
#include <ctime>
#include <numbers>
#include "platform/foundation/whole_number.h"

namespace toolkit {

namespace {

constexpr double stateHeight = 40;
const cg::Size arrowSize { 15, 19 };

std::string nowAsMonthDayTime()
{
    // Takes whole seconds since 1970, clamped into the time_t range, before localtime_r converts
    // them to the local time zone.
    auto seconds = ns::clampedWhole<std::time_t>(std::floor(ns::Date::now()->timeIntervalSince1970()));
    std::tm local {};
    ::localtime_r(&seconds, &local);
    char text[32];
    // Produces text such as "03-07 14:05", 11 characters, well inside the 32-byte buffer.
    std::strftime(text, sizeof text, "%m-%d %H:%M", &local);
    return text;
}

std::shared_ptr<ui::Label> makeLabel(const cg::Rect& frame)
{
    auto label = ui::Label::create(frame);
    label->setFont(cg::Font::systemFontOfSize(12));
    // A nullopt background lets the strip's clear background show through.
    label->setBackgroundColor(std::nullopt);
    label->setTextAlignment(cg::TextAlignment::Center);
    return label;
}

} // namespace

std::shared_ptr<StateView> StateView::create(const cg::Rect& frame, int viewType)
{
    std::shared_ptr<StateView> view(new StateView(frame, viewType));
    view->setUp();
    return view;
}

// The height is forced to 40 whatever the frame says, and any type other than Header becomes
// Footer.
StateView::StateView(const cg::Rect& frame, int viewType)
    : View(cg::RectMake(frame.origin.x, frame.origin.y, frame.size.width, stateHeight))
    , m_view_type(viewType == Header ? Header : Footer)
{
}

void StateView::setUp()
{
    setBackgroundColor(std::nullopt);
    double width = bounds().size.width;

    m_indicator_view = ui::ActivityIndicatorView::create(ui::ActivityIndicatorViewStyle::Gray);
    m_indicator_view->setFrame(cg::RectMake(60, 10, 20, 20));
    m_indicator_view->setHidesWhenStopped(true);
    addSubview(m_indicator_view);

    // The arrow (15x19 at x 62) shares the slot of the 20x20 spinner at x 60. Because the spinner
    // hides when stopped, only the arrow shows at rest and only the spinner shows while loading.
    m_arrow_view = ui::ImageView::create(cg::RectMake(62, 10, arrowSize.width, arrowSize.height));
    m_arrow_view->setImage(ui::imageNamed(m_view_type == Header ? "arrow_down.png" : "arrow_up.png"));
    addSubview(m_arrow_view);

    m_state_label = makeLabel(cg::RectMake(0, 0, width, 20));
    addSubview(m_state_label);
    m_time_label = makeLabel(cg::RectMake(0, 20, width, 20));
    m_time_label->setText("");
    addSubview(m_time_label);

    // Sets the state label's text and arrow for idle, so a new strip never shows empty text.
    changeState(Idle);
}

void StateView::changeState(int state)
{
    // Each state starts from a stopped spinner and a visible arrow; only Loading and AllLoaded
    // hide the arrow again.
    m_indicator_view->stopAnimating();
    m_arrow_view->setHidden(false);
    ui::View::beginAnimations();
    bool header = m_view_type == Header;
    switch (state) {
    case ReleaseToRefresh:
    case ReleaseToLoad:
        m_current_state = state;
        m_state_label->setText(state == ReleaseToRefresh ? "释放刷新数据" : "释放加载数据");
        // A half turn makes the arrow point the other way to signal release. The idle branch turns
        // by a full turn, which looks the same as no turn.
        m_arrow_view->setTransform(cg::AffineTransformMakeRotation(std::numbers::pi));
        break;
    case Loading:
        m_current_state = state;
        m_state_label->setText(header ? "正在刷新.." : "正在加载..");
        m_arrow_view->setHidden(true);
        m_indicator_view->startAnimating();
        break;
    case AllLoaded:
        m_current_state = state;
        // A header has nothing to say about the end of the list; its text stays.
        if (!header)
            m_state_label->setText("已加载全部数据");
        m_arrow_view->setHidden(true);
        break;
    // Any unknown value lands here and is recorded as Idle, not as the value passed.
    default:
        m_current_state = Idle;
        m_state_label->setText(header ? "下拉可以刷新" : "上拖加载更多");
        m_arrow_view->setTransform(cg::AffineTransformMakeRotation(2 * std::numbers::pi));
        break;
    }
    ui::View::commitAnimations();
}

void StateView::updateTimeLabel()
{
    // Only this stamps the time. The table calls it when a load ends with an answer, and the label
    // keeps the text until the next stamp or restore.
    m_time_label->setText(ns::format("最近一次更新: %@", ns::str(nowAsMonthDayTime())));
}

} // namespace toolkit
