// The navigation bar's subview inserter sees an insertion by index whichever type the caller
// holds the bar as.
#include "platform/ui/navigation_bar.h"
#include "platform/ui/testing/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace ui;

TEST(SubviewInserter, seesInsertionsThroughAPlainViewToo)
{
    ui::testing::Session session;
    struct Reset {
        ~Reset() { NavigationBar::setSubviewInserter({}); }
    } reset;
    std::vector<std::string> inserted;
    NavigationBar::setSubviewInserter([&](NavigationBar& bar, std::shared_ptr<View> view, size_t index) {
        inserted.push_back(std::string(view->className()));
        bar.standardInsertSubviewAtIndex(std::move(view), index);
    });
    auto bar = NavigationBar::create();
    inserted.clear();

    auto extra = View::createWithClassName("DemoExtra");
    View& plain = *bar;
    plain.insertSubviewAtIndex(extra, 1);
    EXPECT_EQ(inserted, (std::vector<std::string> { "DemoExtra" }));
    ASSERT_GE(bar->subviews().size(), 2u);
    EXPECT_EQ(bar->subviews()[1], extra);

    // Other views insert the standard way.
    auto other = View::create();
    other->insertSubviewAtIndex(View::create(), 0);
    EXPECT_EQ(inserted.size(), 1u);
    EXPECT_EQ(other->subviews().size(), 1u);
}

} // namespace
