/*
 * Tests the toolkit::layout helpers on plain views. They cover reading and writing one quantity of
 * a frame, and positions summed up the superview chain with and without scroll offsets. They also
 * cover searches by type, by class name and by descendant, and removing all subviews. Each test
 * builds its own small view tree with viewAt, so no window or session is needed.
 */
#include "toolkit/support/view_layout.h"

#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

#include <gtest/gtest.h>

#include <functional>

using namespace toolkit::layout;

namespace {

std::shared_ptr<ui::View> viewAt(double x, double y, double w, double h)
{
    return ui::View::create(cg::RectMake(x, y, w, h));
}

} // namespace

TEST(ViewLayout, settersChangeOnlyTheirQuantity)
{
    struct Case {
        const char* name;
        std::function<void(ui::View&)> set;
        cg::Rect expected;
    };
    // Every case starts from (10, 20, 100, 50).
    const Case cases[] = {
        { "left", [](ui::View& v) { setLeft(v, 30); }, cg::RectMake(30, 20, 100, 50) },
        { "top", [](ui::View& v) { setTop(v, 5); }, cg::RectMake(10, 5, 100, 50) },
        { "right", [](ui::View& v) { setRight(v, 300); }, cg::RectMake(200, 20, 100, 50) },
        { "bottom", [](ui::View& v) { setBottom(v, 100); }, cg::RectMake(10, 50, 100, 50) },
        { "centerX", [](ui::View& v) { setCenterX(v, 160); }, cg::RectMake(110, 20, 100, 50) },
        { "centerY", [](ui::View& v) { setCenterY(v, 25); }, cg::RectMake(10, 0, 100, 50) },
        { "width", [](ui::View& v) { setWidth(v, 40); }, cg::RectMake(10, 20, 40, 50) },
        { "height", [](ui::View& v) { setHeight(v, 8); }, cg::RectMake(10, 20, 100, 8) },
    };
    for (const Case& c : cases) {
        auto view = viewAt(10, 20, 100, 50);
        c.set(*view);
        EXPECT_EQ(view->frame(), c.expected) << c.name;
    }
    auto view = viewAt(10, 20, 100, 50);
    EXPECT_DOUBLE_EQ(left(*view), 10);
    EXPECT_DOUBLE_EQ(top(*view), 20);
    EXPECT_DOUBLE_EQ(right(*view), 110);
    EXPECT_DOUBLE_EQ(bottom(*view), 70);
    EXPECT_DOUBLE_EQ(centerX(*view), 60);
    EXPECT_DOUBLE_EQ(centerY(*view), 45);
    EXPECT_DOUBLE_EQ(width(*view), 100);
    EXPECT_DOUBLE_EQ(height(*view), 50);
}

TEST(ViewLayout, screenPositionsSumOriginsAndScrollOffsets)
{
    auto root = viewAt(5, 10, 320, 480);
    auto scroll = ui::ScrollView::create(cg::RectMake(0, 50, 320, 300));
    scroll->setContentSize(cg::SizeMake(320, 1000));
    scroll->setContentOffset(cg::Point { 0, 120 });
    auto row = viewAt(20, 200, 100, 40);
    auto label = ui::Label::create(cg::RectMake(3, 4, 50, 20));
    root->addSubview(scroll);
    scroll->addSubview(row);
    row->addSubview(label);

    // screenX and screenY add the origins of the view and every ancestor and ignore content
    // offsets: 28 and 264.
    EXPECT_DOUBLE_EQ(screenX(*label), 5 + 0 + 20 + 3);
    EXPECT_DOUBLE_EQ(screenY(*label), 10 + 50 + 200 + 4);
    EXPECT_DOUBLE_EQ(screenViewX(*label), screenX(*label));
    // The View forms also subtract each scrolling ancestor's content offset, here 120 in y.
    EXPECT_DOUBLE_EQ(screenViewY(*label), screenY(*label) - 120);
    // The scroll view's own offset counts too.
    EXPECT_DOUBLE_EQ(screenViewY(*scroll), 10 + 50 - 120);
    // screenFrame is the View position with the view's own size: y = 264 - 120 = 144.
    EXPECT_EQ(screenFrame(*label), cg::RectMake(28, 264 - 120, 50, 20));

    // Origins are added up to, but not including, the given ancestor, and its offset is not taken
    // off: 20 + 3 and 200 + 4.
    EXPECT_EQ(offsetFromView(*label, scroll.get()), (cg::Point { 23, 204 }));
    EXPECT_EQ(offsetFromView(*label, label.get()), (cg::Point { 0, 0 }));
    // Not an ancestor: up to the root.
    auto stranger = viewAt(0, 0, 1, 1);
    // With no match, the walk adds every origin, the root's included, giving the same 28 and 264
    // as screenX and screenY.
    EXPECT_EQ(offsetFromView(*label, stranger.get()), (cg::Point { 28, 264 }));
}

TEST(ViewLayout, searchesByKindAndByClassName)
{
    auto root = viewAt(0, 0, 320, 480);
    auto plain = viewAt(0, 0, 10, 10);
    auto holder = viewAt(0, 0, 10, 10);
    auto image = ui::ImageView::create();
    auto scroll = ui::ScrollView::create();
    auto inner = ui::Label::create();
    root->addSubview(plain);
    root->addSubview(holder);
    holder->addSubview(image);
    holder->addSubview(scroll);
    scroll->addSubview(inner);

    EXPECT_EQ(findFirstScrollView(*root), scroll);
    EXPECT_EQ(findFirstScrollView(*plain), nullptr);
    EXPECT_EQ(firstViewOfClass<ui::ImageView>(*root), image);
    // The receiver is itself a candidate, so asking the root for a ui::View returns the root.
    EXPECT_EQ(firstViewOfClass<ui::View>(*root), root);
    EXPECT_EQ(firstParentOfClass<ui::ScrollView>(*inner), scroll);
    EXPECT_EQ(firstParentOfClass<ui::Label>(*inner), inner);
    EXPECT_EQ(firstParentOfClass<ui::ImageView>(*inner), nullptr);

    // Returns the direct child of root whose subtree holds the view, and a child counts as holding
    // itself; the root itself or null gives nothing.
    EXPECT_EQ(findChildWithDescendant(*root, inner.get()), holder);
    EXPECT_EQ(findChildWithDescendant(*root, holder.get()), holder);
    EXPECT_EQ(findChildWithDescendant(*root, root.get()), nullptr);
    EXPECT_EQ(findChildWithDescendant(*root, nullptr), nullptr);
    EXPECT_EQ(findChildWithDescendant(*plain, inner.get()), nullptr);

    // The default form checks the receiver too, so a label asked for a label returns itself.
    EXPECT_EQ(findSubview(*root, "UILabel"), inner);
    EXPECT_EQ(findSubview(*inner, "UILabel"), inner);
    EXPECT_EQ(findSubview(*root, "UISwitch"), nullptr);
    // Without recursion only the direct subviews are looked at.
    EXPECT_EQ(findSubview(*root, "UILabel", false), nullptr);
    EXPECT_EQ(findSubview(*root, "UILabel", true), inner);
    EXPECT_EQ(findSubview(*holder, "UIScrollView", false), scroll);
    // The receiver itself is not a candidate of the flagged form's first pass.
    EXPECT_EQ(findSubview(*inner, "UILabel", true), nullptr);
}

TEST(ViewLayout, removeSubviewsEmptiesTheView)
{
    auto root = viewAt(0, 0, 10, 10);
    for (int i = 0; i < 3; ++i)
        root->addSubview(viewAt(0, 0, 1, 1));
    // Held so that the child outlives the removal and its superview can be checked.
    auto kept = root->subviews().front();
    removeSubviews(*root);
    EXPECT_TRUE(root->subviews().empty());
    EXPECT_EQ(kept->superview(), nullptr);
    root->addSubview(viewAt(0, 0, 1, 1));
    removeAllSubviews(*root);
    EXPECT_TRUE(root->subviews().empty());
}
