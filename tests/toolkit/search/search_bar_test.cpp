// The search bar: how it is built, the cover under it while an empty search is edited, the
// delegate calls in their order, the typing limit its field's delegate keeps, and how it looks.
#include "toolkit/search/search_bar.h"

#include "platform/foundation/device_record.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"
#include "platform/ui/table_view.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cg::RectMake;
using toolkit::MSFSearchBar;
using toolkit::MSFSearchBarDelegate;

// Writes down every call, in order.
class RecordingDelegate final : public MSFSearchBarDelegate {
public:
    // Each callback appends a tag. Where it gets the bar, it also appends the bar's text at the
    // moment of the call, so "end:中通" shows what the field held when the delegate was told, not
    // what it held afterwards.
    RecordingDelegate()
    {
        searchBarStartEdit = [this](MSFSearchBar& bar) { calls.push_back("start:" + bar.text()); };
        searchBarEndEdit = [this](MSFSearchBar& bar) { calls.push_back("end:" + bar.text()); };
        searchBarValueChange = [this](MSFSearchBar& bar) { calls.push_back("change:" + bar.text()); };
        // Reads allowReturn at call time, so a test can flip it between two returns and get
        // different answers from the same delegate.
        searchBarShouldReturn = [this] {
            calls.push_back("shouldReturn");
            return allowReturn;
        };
        // The bool is recorded as YES or NO and the mode as its decimal text, so expected lists
        // compare as plain strings.
        searchBarCancelButtonClick = [this](MSFSearchBar&, bool flag) { calls.push_back(flag ? "cancel:YES" : "cancel:NO"); };
        searchBarRightButtonModel = [this](MSFSearchBar&, int mode) { calls.push_back("rightButtonModel:" + std::to_string(mode)); };
    }
    std::vector<std::string> calls;
    bool allowReturn = true;
};

class SearchBarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = ui::Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        m_window->makeKeyAndVisible();
    }

    // A bar at the top of a table, as a list screen puts it.
    std::shared_ptr<MSFSearchBar> barInTable()
    {
        // The table starts 20 points down the window and is 460 tall; the bar sits 1 point down
        // inside it and is 53 tall.
        m_table = ui::TableView::create(RectMake(0, 20, 320, 460));
        m_window->addSubview(m_table);
        auto bar = MSFSearchBar::initWithFrame(RectMake(0, 1, 320, 53));
        bar->setDelegate(m_delegate);
        m_table->addSubview(bar);
        return bar;
    }

    // The cover, while it is in the bar's superview.
    static std::shared_ptr<ui::View> coverBeside(const MSFSearchBar& bar)
    {
        // Needs the bar to have a superview, since superview() is dereferenced without a check.
        // The cover is recognised only by its class name, so the first such control among the
        // siblings is returned.
        for (auto& view : bar.superview()->subviews())
            if (view->className() == "UIControl")
                return view;
        return nullptr;
    }

    // Taps the cover above the keyboard, which hides its lower part; answers whether the touch
    // went to the cover.
    static bool tapCover(const std::shared_ptr<ui::View>& cover)
    {
        // The point is in window coordinates: the table starts at y 20 and the cover at y 53
        // inside it, so the cover begins at window y 73 and y 150 falls inside it. With no cover
        // this returns false without tapping.
        return cover && ui::testing::tap(cg::Point { 160, 150 }) == cover;
    }

    // Declared first, so it is built before, and destroyed after, the window, table and delegate
    // members, which are destroyed in reverse order of declaration.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::TableView> m_table;
    std::shared_ptr<RecordingDelegate> m_delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(SearchBarTest, buildsABorderlessFieldIndentedOnAStretchableBackground)
{
    auto bar = MSFSearchBar::initWithFrame(RectMake(0, 1, 320, 53));
    auto& field = *bar->textField();
    EXPECT_EQ(field.superview(), bar.get());
    // The field fills the bar's bounds, so its frame has the bar's size at origin zero.
    EXPECT_EQ(field.frame(), RectMake(0, 0, 320, 53));
    EXPECT_EQ(field.borderStyle(), ui::TextBorderStyle::None);
    EXPECT_EQ(field.clearButtonMode(), ui::TextFieldViewMode::WhileEditing);
    EXPECT_EQ(field.font(), cg::Font::systemFontOfSize(14));
    EXPECT_EQ(field.returnKeyType(), ui::ReturnKeyType::Done);
    EXPECT_EQ(field.contentVerticalAlignment(), ui::ControlContentVerticalAlignment::Center);
    EXPECT_EQ(field.leftViewMode(), ui::TextFieldViewMode::Always);
    EXPECT_EQ(field.rightViewMode(), ui::TextFieldViewMode::Always);
    ASSERT_TRUE(field.leftView());
    EXPECT_EQ(field.leftView()->frame(), RectMake(0, 0, 40, 53));
    ASSERT_TRUE(field.rightView());
    // The right view is 18 tall and centred in the 53-point height: (53 - 18) / 2 = 17.5.
    EXPECT_EQ(field.rightView()->frame(), RectMake(0, 17.5, 40, 18));
    EXPECT_FALSE(bar->clipsToBounds());
    EXPECT_FALSE(bar->isActive());

    // Half the picture's size, in whole points, stays unstretched at the left and top.
    auto picture = ui::imageNamed("search_bg_nor.png");
    ASSERT_TRUE(picture && bar->backgroundImage());
    // The cast truncates, so an odd size such as 25 gives a cap of 12.
    EXPECT_EQ(bar->backgroundImage()->leftCapWidth(), static_cast<int>(picture->size().width / 2));
    EXPECT_EQ(bar->backgroundImage()->topCapHeight(), static_cast<int>(picture->size().height / 2));

    // The forwarders reach the field.
    bar->setPlaceholder("请输入商品名称");
    bar->setText("顺丰");
    bar->setKeyboardType(ui::KeyboardType::NumberPad);
    EXPECT_EQ(field.placeholder(), "请输入商品名称");
    EXPECT_EQ(field.text(), "顺丰");
    EXPECT_EQ(field.keyboardType(), ui::KeyboardType::NumberPad);
    auto icon = ui::View::create(RectMake(0, 0, 30, 53));
    // Setting the left view on the bar goes to the field, and reading it back through the bar
    // returns the same view.
    bar->setLeftView(icon);
    EXPECT_EQ(field.leftView(), icon);
    EXPECT_EQ(bar->leftView(), icon);
}

TEST_F(SearchBarTest, coverShowsWhileTheSearchIsEmptyAndStopsTheTableScrolling)
{
    auto bar = barInTable();
    // Tapping the bar starts editing its field and makes the bar active, which puts the cover
    // below it and stops the table scrolling.
    ASSERT_TRUE(ui::testing::tap(*bar));
    EXPECT_TRUE(bar->textField()->isEditing());
    EXPECT_TRUE(bar->isActive());
    auto cover = coverBeside(*bar);
    ASSERT_TRUE(cover);
    // The cover starts at y 53 in the table and fills the rest of its 460-point height: 53 + 407 =
    // 460.
    EXPECT_EQ(cover->frame(), RectMake(0, 53, 320, 460 - 53));
    EXPECT_FALSE(m_table->isScrollEnabled());

    ASSERT_TRUE(ui::testing::type("s"));
    // The first character takes the cover away and lets the table scroll again.
    EXPECT_EQ(coverBeside(*bar), nullptr);
    EXPECT_TRUE(m_table->isScrollEnabled());

    ASSERT_TRUE(ui::testing::type("f"));
    // Two backspaces empty the field from "sf", and the same cover object comes back rather than a
    // new one.
    ASSERT_TRUE(ui::testing::type("\b\b"));
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(coverBeside(*bar), cover);
    EXPECT_FALSE(m_table->isScrollEnabled());

    // Only the start and one change per edit reach the delegate; showing and hiding the cover send
    // nothing.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "start:", "change:s", "change:sf", "change:s", "change:" }));
}

TEST_F(SearchBarTest, touchingTheCoverClearsTheTextAndEndsTheSearchOnce)
{
    auto bar = barInTable();
    ASSERT_TRUE(ui::testing::tap(*bar));
    // Text typed and deleted: the cover is back while the field is empty.
    ASSERT_TRUE(ui::testing::type("x\b"));
    // Setting the text by program leaves the cover in place, so the cover is there while the field
    // is not empty.
    bar->setText("中通");
    auto cover = coverBeside(*bar);
    ASSERT_TRUE(cover);
    // Drops the start and change calls, so only the cover tap's calls are checked.
    m_delegate->calls.clear();

    ASSERT_TRUE(tapCover(cover));
    // The cancel comes before the end, and the end still sees the text the field held before it
    // was cleared.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "cancel:YES", "end:中通" }));
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(bar->isActive());
    EXPECT_EQ(cover->superview(), nullptr);
    EXPECT_TRUE(m_table->isScrollEnabled());
    // The keyboard stays: the field is still being edited.
    EXPECT_TRUE(bar->textField()->isEditing());
}

TEST_F(SearchBarTest, cancellingAnInactiveBarReportsTheClearButtonMode)
{
    auto bar = barInTable();
    // Called on a bar that was never tapped. The delegate first gets right button model 1, then
    // the same cancel and end as a cover tap, with empty text.
    bar->cancelButtonClick();
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "rightButtonModel:1", "cancel:YES", "end:" }));
}

TEST_F(SearchBarTest, typingStopsOnceTheTextIsLongerThanFiftyCharacters)
{
    struct Case {
        const char* what;
        size_t length; // characters in the field before the change
        const char* character;
        const char* replacement;
        bool accepted;
    };
    const Case cases[] = {
        { "empty field", 0, "a", "a", true },
        { "fifty letters", 50, "a", "b", true },
        { "fifty-one letters", 51, "a", "b", false },
        { "fifty-one letters, deleting", 51, "a", "", true },
        { "fifty Chinese characters", 50, "运", "单", true },
        { "fifty-one Chinese characters", 51, "运", "单", false },
        { "sixty letters, deleting", 60, "a", "", true },
    };
    auto bar = MSFSearchBar::initWithFrame(RectMake(0, 0, 320, 44));
    auto& field = *bar->textField();
    auto delegate = field.delegate();
    ASSERT_TRUE(delegate && delegate->shouldChangeCharactersInRange);
    for (const Case& c : cases) {
        std::string text;
        for (size_t i = 0; i < c.length; ++i)
            text += c.character;
        field.setText(text);
        std::string replacement = c.replacement;
        // A deletion replaces the last character, range {length - 1, 1}; an insertion appends at
        // {length, 0}. With 51 letters, deleting asks about {50, 1} with "" and is accepted, while
        // inserting asks about {51, 0} with "b" and is refused. So only a non-empty replacement on
        // a field holding more than 50 characters is refused. Fifty Chinese characters pass like
        // fifty letters, so characters are counted, not UTF-8 bytes.
        ns::Range range = replacement.empty() ? ns::Range { c.length - 1, 1 } : ns::Range { c.length, 0 };
        EXPECT_EQ(delegate->shouldChangeCharactersInRange(field, range, replacement), c.accepted) << c.what;
    }

    // At the keyboard: fifty-one characters go in, the fifty-second does not; deleting works.
    m_window->addSubview(bar);
    ASSERT_TRUE(ui::testing::tap(*bar));
    // The tap made the field first responder, so typing goes into it; clearing first makes the
    // count start at zero.
    field.setText("");
    // Each key asks the delegate. The 51st goes in because the field holds 50; the 52nd to 55th
    // are refused because it holds 51.
    ASSERT_TRUE(ui::testing::type(std::string(55, 'k')));
    EXPECT_EQ(field.text(), std::string(51, 'k'));
    ASSERT_TRUE(ui::testing::type("\b"));
    EXPECT_EQ(field.text(), std::string(50, 'k'));
}

TEST_F(SearchBarTest, returnAsksTheDelegateAndEndsTheSearch)
{
    auto bar = barInTable();
    ASSERT_TRUE(ui::testing::tap(*bar));
    ASSERT_TRUE(ui::testing::type("ems"));
    m_delegate->calls.clear();

    // With return refused, only the question reaches the delegate, and the bar stays active with
    // the keyboard up.
    m_delegate->allowReturn = false;
    ASSERT_TRUE(ui::testing::type("\n"));
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "shouldReturn" }));
    EXPECT_TRUE(bar->isActive());
    EXPECT_TRUE(bar->textField()->isEditing());

    m_delegate->calls.clear();
    m_delegate->allowReturn = true;
    ASSERT_TRUE(ui::testing::type("\n"));
    // Hiding the keyboard ends editing (one end), then the return sends another.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "shouldReturn", "end:ems", "end:ems" }));
    EXPECT_FALSE(bar->isActive());
    EXPECT_FALSE(bar->textField()->isEditing());
    // Return keeps the text; only a cover tap or cancel clears it.
    EXPECT_EQ(bar->text(), "ems");
}

TEST_F(SearchBarTest, resigningEndsTheSearchAndTakesTheCoverAway)
{
    auto bar = barInTable();
    // Making the bar first responder acts like a tap: the bar becomes active and the cover goes
    // in.
    ASSERT_TRUE(bar->becomeFirstResponder());
    EXPECT_TRUE(bar->isActive());
    ASSERT_TRUE(coverBeside(*bar));
    m_delegate->calls.clear();

    EXPECT_TRUE(bar->resignFirstResponder());
    EXPECT_FALSE(bar->isActive());
    EXPECT_FALSE(bar->textField()->isFirstResponder());
    EXPECT_EQ(coverBeside(*bar), nullptr);
    EXPECT_TRUE(m_table->isScrollEnabled());
    // Resigning sends a single end with the empty text and no cancel.
    EXPECT_EQ(m_delegate->calls, (std::vector<std::string> { "end:" }));

    // The keyboard helpers do the same through the field.
    bar->showKeyBorad();
    EXPECT_TRUE(bar->textField()->isFirstResponder());
    bar->hiddenKeyBorad();
    EXPECT_FALSE(bar->textField()->isFirstResponder());
    // Hiding again once the field has resigned has no expectation after it; the test only needs
    // the call to return.
    bar->hiddenKeyBorad();
}

TEST_F(SearchBarTest, worksWithADelegateThatListensToNothingOrNone)
{
    for (bool withDelegate : { true, false }) {
        // A default-built delegate has none of its callbacks set, so the bar must run without
        // them; in the second round no delegate is set at all.
        auto silent = std::make_shared<MSFSearchBarDelegate>();
        auto bar = MSFSearchBar::initWithFrame(RectMake(0, 0, 320, 44));
        if (withDelegate)
            bar->setDelegate(silent);
        // The holder is a plain view, not a table, so the cover must work under any superview.
        auto holder = ui::View::create(RectMake(0, 20, 320, 460));
        m_window->addSubview(holder);
        holder->addSubview(bar);
        ASSERT_TRUE(ui::testing::tap(*bar));
        ASSERT_TRUE(ui::testing::type("abc\b"));
        EXPECT_EQ(bar->text(), "ab");
        ASSERT_TRUE(ui::testing::type("\b\b"));
        // Emptying the field brings the cover back, and tapping it takes it away even with nobody
        // listening.
        ASSERT_TRUE(tapCover(coverBeside(*bar)));
        EXPECT_EQ(coverBeside(*bar), nullptr);
        // Return with no shouldReturn callback still ends the search.
        ASSERT_TRUE(ui::testing::type("q\n"));
        EXPECT_FALSE(bar->isActive());
        EXPECT_FALSE(bar->textField()->isEditing());
        // Removing the holder takes this round's bar off the window, so the next round's tap
        // reaches the new bar.
        holder->removeFromSuperview();
    }
}

TEST_F(SearchBarTest, coverLeavesWithTheBar)
{
    // A cover left in a view would swallow its touches and keep it from scrolling for good.
    m_table = ui::TableView::create(RectMake(0, 20, 320, 460));
    m_window->addSubview(m_table);
    auto bar = MSFSearchBar::initWithFrame(RectMake(0, 0, 320, 44));
    // Puts the cover straight into the table without any editing; the cover is then the table's
    // last subview.
    bar->showBackgroundUnder(m_table.get());
    EXPECT_FALSE(m_table->isScrollEnabled());
    // A weak pointer, so the test can see whether the cover itself was destroyed without keeping
    // it alive.
    std::weak_ptr<ui::View> cover = m_table->subviews().back();
    bar.reset();
    EXPECT_TRUE(cover.expired());
    EXPECT_TRUE(m_table->isScrollEnabled());
}

class SearchBarPicture : public ::testing::TestWithParam<int> {
protected:
    // The screen scale the test sets lives in the device record for the whole process, so it is
    // reset after each scale.
    void TearDown() override { ns::DeviceRecord::current().reset(); }
    ui::testing::Session m_session;
};

TEST_P(SearchBarPicture, placeholderAndText)
{
    ui::testing::setPictureFolders(SEARCH_REFERENCES_DIR, SEARCH_RENDERED_DIR);
    // The parameter is the screen scale, 1 or 2, and the reference picture is picked by the same
    // value.
    ns::DeviceRecord::current().setScreenScale(GetParam());
    // The courier picker's bar above the top of its list, once empty and once with a search.
    auto area = ui::View::create(RectMake(0, 0, 320, 110));
    area->setBackgroundColor(cg::Color(0.953125, 0.9765625, 0.99609375));
    auto empty = MSFSearchBar::initWithFrame(RectMake(0, 1, 320, 53));
    empty->setPlaceholder("请输入商品名称");
    auto filled = MSFSearchBar::initWithFrame(RectMake(0, 56, 320, 53));
    filled->setText("顺丰速运 SF Express");
    area->addSubview(empty);
    area->addSubview(filled);
    ui::testing::expectMatchesReference(*area, "search_bar", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, SearchBarPicture, ::testing::Values(1, 2));

} // namespace
