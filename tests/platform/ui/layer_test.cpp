// Layer trees and where contents go.
#include "platform/ui/layer.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/view.h"
#include "platform/ui/window_server.h"

#include <gtest/gtest.h>

namespace {

using namespace ui;
using cg::RectMake;

std::vector<std::string> names(const Layer& layer)
{
    std::vector<std::string> result;
    for (auto& sublayer : layer.sublayers())
        result.push_back(sublayer->name());
    return result;
}

std::shared_ptr<Layer> named(const char* name)
{
    auto layer = Layer::layer();
    layer->setName(name);
    return layer;
}

TEST(LayerTree, SublayerOperations)
{
    auto root = Layer::layer();
    auto a = named("a"), b = named("b"), c = named("c"), d = named("d");
    root->addSublayer(a);
    root->addSublayer(b);
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> expected;
    } steps[] = {
        { "insert at index", [&] { root->insertSublayerAtIndex(c, 1); }, { "a", "c", "b" } },
        { "below", [&] { root->insertSublayerBelow(d, a.get()); }, { "d", "a", "c", "b" } },
        { "above, moving", [&] { root->insertSublayerAbove(d, b.get()); }, { "a", "c", "b", "d" } },
        { "below a stranger goes first", [&] { root->insertSublayerBelow(b, named("x").get()); }, { "b", "a", "c", "d" } },
        { "replace", [&] { root->replaceSublayer(c.get(), named("e")); }, { "b", "a", "e", "d" } },
        { "remove", [&] { a->removeFromSuperlayer(); }, { "b", "e", "d" } },
        { "a cycle is refused", [&] { b->addSublayer(root); }, { "b", "e", "d" } },
        { "null is ignored", [&] { root->addSublayer(nullptr); }, { "b", "e", "d" } },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        EXPECT_EQ(names(*root), step.expected);
    }
    EXPECT_EQ(c->superlayer(), nullptr);
    EXPECT_EQ(d->superlayer(), root.get());
    EXPECT_TRUE(root->isAncestorOf(d.get()));
    d.reset();
    root.reset(); // sublayers alive elsewhere lose their superlayer
    EXPECT_EQ(b->superlayer(), nullptr);
}

TEST(LayerTree, GeometryFollowsAnchorAndTransform)
{
    auto layer = Layer::layer();
    layer->setFrame(RectMake(10, 20, 100, 40));
    EXPECT_EQ(layer->position(), (cg::Point { 60, 40 }));
    layer->setAnchorPoint({ 0, 0 });
    EXPECT_EQ(layer->frame(), RectMake(60, 40, 100, 40));
    layer->setAffineTransform(cg::AffineTransformMakeScale(2, 2));
    EXPECT_EQ(layer->frame(), RectMake(60, 40, 200, 80));
    layer->setFrame(RectMake(0, 0, -10, -10)); // standardized
    EXPECT_EQ(layer->bounds().size, (cg::Size { 10, 10 }));
}

TEST(LayerTree, ContentModesPlaceContents)
{
    cg::Size picture { 20, 10 };
    cg::Rect bounds = RectMake(0, 0, 40, 40);
    struct Case {
        ContentMode mode;
        cg::Rect expected;
    } cases[] = {
        { ContentMode::ScaleToFill, bounds },
        { ContentMode::Redraw, bounds },
        { ContentMode::ScaleAspectFit, RectMake(0, 10, 40, 20) },
        { ContentMode::ScaleAspectFill, RectMake(-20, 0, 80, 40) },
        { ContentMode::Center, RectMake(10, 15, 20, 10) },
        { ContentMode::Top, RectMake(10, 0, 20, 10) },
        { ContentMode::Bottom, RectMake(10, 30, 20, 10) },
        { ContentMode::Left, RectMake(0, 15, 20, 10) },
        { ContentMode::Right, RectMake(20, 15, 20, 10) },
        { ContentMode::TopLeft, RectMake(0, 0, 20, 10) },
        { ContentMode::TopRight, RectMake(20, 0, 20, 10) },
        { ContentMode::BottomLeft, RectMake(0, 30, 20, 10) },
        { ContentMode::BottomRight, RectMake(20, 30, 20, 10) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(rectForContentMode(c.mode, picture, bounds), c.expected);
    }
    EXPECT_EQ(rectForContentMode(ContentMode::ScaleAspectFit, { 0, 0 }, bounds), bounds);
}

TEST(LayerTree, ResetDropsWhatWaitsOnTheLoop)
{
    ui::testing::Session session;
    auto view = View::create(RectMake(0, 0, 10, 10));
    bool called = false;
    View::animateWithDuration(0.1, [&] { view->setAlpha(0); }, [&](bool) { called = true; });
    view.reset(); // the layer goes: its animation stops unfinished, later
    WindowServer::shared().reset();
    ui::testing::advanceClock(1);
    EXPECT_FALSE(called);
}

} // namespace
