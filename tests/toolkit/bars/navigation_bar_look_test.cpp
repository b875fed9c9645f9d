/*
 * Tests how bars::setBackgroundImage and the style presets put a picture on a navigation bar, by
 * recorded system version. On 6.x the picture is the bar's own background image. On 5.x it is one
 * CSLayer in the background view. On 4.3 it is a tagged image view kept first among the bar's
 * subviews. The fixture installs the appearance, points picture comparisons at the reference and
 * rendered folders and loads the shared picture. Each test sets the version through DeviceRecord,
 * which TearDown resets, and a parameterised suite compares rendered bars with reference pictures
 * at two scales.
 */
#include "toolkit/bars/navigation_bar_look.h"
#include "toolkit/controllers/appearance.h"
#include "toolkit/controllers/custom_tracker.h"

#include "platform/foundation/device_record.h"
#include "platform/ui/image_named.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using toolkit::CNavigationBar;
using toolkit::CSLayer;
namespace bars = toolkit::bars;

namespace {

class NavigationBarLook : public ::testing::Test {
protected:
    void SetUp() override
    {
        toolkit::installAppearance();
        ui::testing::setPictureFolders(BARS_REFERENCES_DIR, BARS_RENDERED_DIR);
        m_picture = ui::imageNamed("bar_top_bg_.png");
        ASSERT_TRUE(m_picture);
    }
    void TearDown() override { ns::DeviceRecord::current().reset(); }

    static void useSystem(const char* version) { ns::DeviceRecord::current().setSystemVersion(version); }

    // Keeps only the CSLayer sublayers of the background view, so the count reflects pictures the
    // look added and not the bar's other layers.
    static std::vector<CSLayer*> pictureLayers(ui::NavigationBar& bar)
    {
        std::vector<CSLayer*> found;
        for (auto& sublayer : bar.backgroundView()->layer()->sublayers()) {
            if (auto* picture = dynamic_cast<CSLayer*>(sublayer.get()))
                found.push_back(picture);
        }
        return found;
    }

    // Looks only at direct subviews carrying the look's tag, so repeated setter calls and a null
    // picture can be checked by count.
    static std::vector<std::shared_ptr<ui::View>> taggedViews(ui::NavigationBar& bar)
    {
        std::vector<std::shared_ptr<ui::View>> found;
        for (auto& subview : bar.subviews()) {
            if (subview->tag() == bars::backgroundImageViewTag)
                found.push_back(subview);
        }
        return found;
    }

    ui::testing::Session m_session;
    std::shared_ptr<cg::Image> m_picture;
};

} // namespace

TEST_F(NavigationBarLook, presetsSetStylePictureAndTint)
{
    useSystem("6.1");
    struct Case {
        const char* what;
        void (*preset)(ui::NavigationBar&);
        ui::BarStyle style;
        bool keepsPicture;
        bool keepsTint;
    };
    // Each preset runs after a picture and a red tint were set, so the flags say what it keeps:
    // only blue keeps the picture, blue and default keep the tint, and every preset but clear ends
    // Black.
    const Case cases[] = {
        { "blue", &bars::setBlueStyle, ui::BarStyle::Black, true, true },
        { "default", &bars::setDefaultStyle, ui::BarStyle::Black, false, true },
        { "black", &bars::setBlackStyle, ui::BarStyle::Black, false, false },
        { "clear", &bars::setClearStyle, ui::BarStyle::BlackTranslucent, false, false },
    };
    for (const Case& c : cases) {
        // A fresh bar per case stops one preset's changes from reaching the next.
        auto bar = ui::NavigationBar::create();
        bars::setBackgroundImage(*bar, m_picture);
        bar->setTintColor(cg::Color::redColor());
        c.preset(*bar);
        EXPECT_EQ(bar->barStyle(), c.style) << c.what;
        // Compares pointers, so the flag checks for the very same picture object.
        EXPECT_EQ(bar->backgroundImageForBarMetrics(ui::BarMetrics::Default) == m_picture, c.keepsPicture) << c.what;
        EXPECT_EQ(bar->tintColor().has_value(), c.keepsTint) << c.what;
    }
}

TEST_F(NavigationBarLook, onSystemSixThePictureIsTheBarsOwn)
{
    useSystem("6.0");
    auto bar = ui::NavigationBar::create();
    bars::setBackgroundImage(*bar, m_picture);
    EXPECT_EQ(bar->backgroundImageForBarMetrics(ui::BarMetrics::Default), m_picture);
    EXPECT_TRUE(pictureLayers(*bar).empty());
    EXPECT_TRUE(taggedViews(*bar).empty());
}

TEST_F(NavigationBarLook, onSystemFiveThePictureIsOneLayerInTheBackgroundView)
{
    useSystem("5.1.1");
    auto bar = ui::NavigationBar::create();
    bars::setBackgroundImage(*bar, m_picture);
    // Set twice on purpose: the second call must not add a second layer, so exactly one is
    // expected.
    bars::setBackgroundImage(*bar, m_picture);
    auto layers = pictureLayers(*bar);
    ASSERT_EQ(layers.size(), 1u);
    // 45 points tall here, against 56 for the view used on 4.3; both span 320 points.
    EXPECT_EQ(layers[0]->frame(), cg::RectMake(0, 0, 320, 45));
    EXPECT_EQ(layers[0]->contents().get(), m_picture.get());
    // On 5.x the bar's own background image stays unset; the picture lives only in the layer.
    EXPECT_FALSE(bar->backgroundImageForBarMetrics(ui::BarMetrics::Default));
    bars::setBackgroundImage(*bar, nullptr);
    EXPECT_TRUE(pictureLayers(*bar).empty());
    // Items go in the standard way.
    bar->pushNavigationItem(ui::NavigationItem::create("运单"));
    // front() is the backmost subview, so the background view is still behind the pushed item.
    EXPECT_EQ(bar->subviews().front(), bar->backgroundView());
}

TEST_F(NavigationBarLook, belowSystemFiveThePictureIsAViewKeptBehindEveryItem)
{
    useSystem("4.3");
    auto bar = ui::NavigationBar::create();
    bars::setBackgroundImage(*bar, m_picture);
    bars::setBackgroundImage(*bar, m_picture);
    auto tagged = taggedViews(*bar);
    ASSERT_EQ(tagged.size(), 1u);
    EXPECT_EQ(tagged[0]->frame(), cg::RectMake(0, 0, 320, 56));
    // The tagged picture view is the backmost subview.
    EXPECT_EQ(bar->subviews().front(), tagged[0]);
    auto imageView = std::dynamic_pointer_cast<ui::ImageView>(tagged[0]);
    ASSERT_TRUE(imageView);
    EXPECT_EQ(imageView->image(), m_picture);

    // Whatever index the bar asks for, the picture stays at the back.
    auto left = ui::View::create(cg::RectMake(0, 0, 10, 10));
    // Although index 0 is asked for, the new view ends up last while the picture keeps the front
    // slot.
    bar->insertSubviewAtIndex(left, 0);
    EXPECT_EQ(bar->subviews().back(), left);
    EXPECT_EQ(bar->subviews().front(), tagged[0]);
    bar->pushNavigationItem(ui::NavigationItem::create("运单"));
    // Pushing an item also leaves the picture at the back.
    EXPECT_EQ(bar->subviews().front(), tagged[0]);

    bars::setBackgroundImage(*bar, nullptr);
    // A null picture removes the tagged view.
    EXPECT_TRUE(taggedViews(*bar).empty());
}

TEST_F(NavigationBarLook, theFixedBarDrawsItsOwnPicture)
{
    useSystem("5.1");
    // CNavigationBar starts with the shared picture and a translucent black style without any
    // setter call.
    auto bar = CNavigationBar::initWithFrame();
    EXPECT_EQ(bar->backgroundImage(), m_picture);
    EXPECT_EQ(bar->barStyle(), ui::BarStyle::BlackTranslucent);
    // The look's setter sets the bar's own picture and adds nothing.
    auto other = ui::imageNamed("tab_bg.png");
    // On this bar the setter only swaps its own picture, so no layer appears.
    bars::setBackgroundImage(*bar, other);
    EXPECT_EQ(bar->backgroundImage(), other);
    EXPECT_TRUE(pictureLayers(*bar).empty());
    // It still shows items like any bar.
    bar->pushNavigationItem(ui::NavigationItem::create("运单"));
    EXPECT_TRUE(bar->titleView());
}

class NavigationBarPicture : public NavigationBarLook, public ::testing::WithParamInterface<int> { };

TEST_P(NavigationBarPicture, showsThePictureBehindTheTitle)
{
    int scale = GetParam();
    // The scale is set before the bar is built so it draws at that scale.
    ns::DeviceRecord::current().setScreenScale(scale);
    useSystem("5.1");
    auto bar = ui::NavigationBar::create();
    bars::setBackgroundImage(*bar, m_picture);
    // A screen's title as every controller sets it.
    auto controller = ui::ViewController::create();
    controller->setTitle("我的运单0307");
    bar->pushNavigationItem(controller->navigationItem());
    // Compared with the reference for this scale.
    ui::testing::expectMatchesReference(*bar, "navigation_bar_look", scale);

    auto fixed = CNavigationBar::initWithFrame();
    fixed->pushNavigationItem(ui::NavigationItem::create("快递"));
    ui::testing::expectMatchesReference(*fixed, "fixed_navigation_bar", scale);
}

// Runs the picture test once at scale 1 and once at scale 2.
INSTANTIATE_TEST_SUITE_P(Scales, NavigationBarPicture, ::testing::Values(1, 2));
