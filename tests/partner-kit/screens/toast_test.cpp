// The kit's toast: icon and text centred together as one row, opaque on a translucent box, and
// its appear-hold-vanish cycle on the virtual clock.
#include "partner-kit/screens/kit_bundle.h"
#include "partner-kit/screens/ui_notify_view.h"
#include "tests/partner-kit/screens/screens_support.h"

#include "platform/foundation/string.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/layer.h"

namespace corvo {
namespace {

// `toastOnScreen` builds a toast with `notifyViewWithImage` and centres it in the application
// window. This puts it on screen for the clock-driven checks and the picture checks.
class ToastTest : public testing::ScreensTest {
protected:
    std::shared_ptr<UINotifyView> toastOnScreen(std::shared_ptr<cg::Image> image, const char* text)
    {
        // A null `text` is passed on as null rather than wrapped by `ns::str`. This lets the
        // icon-only case have no label text at all.
        auto toast = UINotifyView::notifyViewWithImage(std::move(image), text ? ns::str(text) : nullptr);
        toast->setCenter(m_app_window->center());
        m_app_window->addSubview(toast);
        return toast;
    }
};

TEST_F(ToastTest, IconAndTextAreCentredTogether)
{
    auto icon = kitBundleImage("success");
    ASSERT_TRUE(icon);
    struct Case {
        const char* name;
        std::shared_ptr<cg::Image> image;
        const char* text;
    };
    // All three combinations are checked. Each expects the same default frame, whatever the
    // content.
    for (const auto& c : { Case { "both", icon, "设置成功" }, Case { "text only", nullptr, "设置成功" }, Case { "icon only", icon, nullptr } }) {
        SCOPED_TRACE(c.name);
        auto toast = UINotifyView::notifyViewWithImage(c.image, c.text ? ns::str(c.text) : nullptr);
        EXPECT_EQ(toast->frame(), UINotifyView::defaultFrame());
        cg::Rect iconFrame = toast->imageView()->frame();
        cg::Rect textFrame = toast->textLabel()->frame();
        // A missing image gives a zero-size icon frame at x 0, so the text then starts at the left
        // of the row.
        EXPECT_EQ(iconFrame.size, (c.image ? cg::Size { 28, 28 } : cg::Size { 0, 0 })) << "icons show at half their size";
        EXPECT_EQ(textFrame.origin.x, cg::RectGetMaxX(iconFrame));
        EXPECT_EQ(textFrame.size.height, 45);
        // The left margin of the icon equals the right margin of the text inside the 280-wide box.
        // For example, a 28-wide icon with 100-wide text makes a 128 row with margins of (280 −
        // 128) / 2 = 76.
        EXPECT_NEAR(iconFrame.origin.x - 0, 280 - cg::RectGetMaxX(textFrame), 1e-9) << "the row sits in the middle";
        // The icon is centred in the 45-tall row: a 28 icon gives y = (45 − 28) / 2 = 8.5.
        EXPECT_EQ(iconFrame.origin.y, (45 - iconFrame.size.height) / 2);
        EXPECT_EQ(textFrame.size.width > 0, c.text != nullptr);
    }
}

TEST_F(ToastTest, OnlyTheBoxIsTranslucent)
{
    auto toast = UINotifyView::notifyViewWithImage(kitBundleImage("error"), ns::str("出错"));
    EXPECT_EQ(toast->imageView()->alpha(), 0);
    EXPECT_EQ(toast->textLabel()->alpha(), 0);
    // Any nonzero opacity makes the icon and label fully opaque, and only the background colour's
    // alpha takes the value. Setting 0 hides them again.
    toast->setCurrentOpacity(0.01);
    EXPECT_EQ(toast->imageView()->alpha(), 1);
    EXPECT_EQ(toast->textLabel()->alpha(), 1);
    EXPECT_EQ(toast->backgroundView()->backgroundColor(), cg::Color(0, 0, 0, 0.01));
    toast->setCurrentOpacity(0);
    EXPECT_EQ(toast->imageView()->alpha(), 0);
}

TEST_F(ToastTest, AppearsHoldsAndVanishesOnTheClock)
{
    auto toast = toastOnScreen(kitBundleImage("success"), "设置成功");
    int completions = 0;
    // The trace below: at 0.25 s the toast is mid-appear, and at 0.55 s it holds at 0.75. At 1.45
    // s it still holds, and at 1.65 s `currentOpacity` already reads 0 while the completion has
    // not yet run. By 2.2 s the completion has run exactly once.
    toast->presentWithDuration(1.0, 0.5, nullptr, [&] { ++completions; });
    EXPECT_TRUE(toast->isAnimating());
    ui::testing::advanceClock(0.25);
    // The presentation state shows the in-flight value, which at 0.25 s lies strictly between the
    // start and the 0.75 it ends at.
    double halfWay = toast->backgroundView()->layer()->presentationState().backgroundColor.alpha;
    EXPECT_GT(halfWay, 0.1);
    EXPECT_LT(halfWay, 0.7);
    ui::testing::advanceClock(0.3);
    EXPECT_EQ(toast->currentOpacity(), 0.75);
    ui::testing::advanceClock(0.9);
    EXPECT_EQ(toast->currentOpacity(), 0.75) << "still holding at 1.45 s";
    ui::testing::advanceClock(0.2);
    EXPECT_EQ(toast->currentOpacity(), 0) << "vanishing from 1.5 s";
    EXPECT_EQ(completions, 0);
    ui::testing::advanceClock(0.55);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(toast->isAnimating());

    // Interrupted while appearing: the cycle stops where it is.
    toast->presentWithDuration(1.0, 0.5, nullptr, [&] { ++completions; });
    ui::testing::advanceClock(0.1);
    // Setting the opacity by hand during the appear freezes the cycle. After 3 more seconds, no
    // completion has run, `isAnimating()` stays true, and the opacity remains 0.3.
    toast->setCurrentOpacity(0.3);
    ui::testing::advanceClock(3);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(toast->isAnimating());
    EXPECT_EQ(toast->currentOpacity(), 0.3);
}

TEST_F(ToastTest, LooksLikeADarkRoundedBox)
{
    struct Case {
        const char* name;
        const char* image;
        const char* text;
    };
    const Case cases[] = {
        { "kit_toast_icon_and_text", "success", "设置成功" },
        { "kit_toast_text_only", nullptr, "网络有问题，检查一下网络再重试:)" },
        { "kit_toast_icon_only", "error", nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto toast = toastOnScreen(c.image ? kitBundleImage(c.image) : nullptr, c.text);
        toast->presentWithDuration(1.0, 0.5, nullptr, {});
        // By 0.6 s the appear (done by 0.55 s) has finished and the hold is running, so the
        // picture shows the held toast.
        ui::testing::advanceClock(0.6);
        ui::testing::expectMatchesReference(*m_app_window, c.name, 2);
        // The toast is removed so that the next case's picture shows only its own toast.
        toast->removeFromSuperview();
    }
}

} // namespace
} // namespace corvo
