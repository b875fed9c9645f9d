// The courier picker over a courier store of its own: one kind, most recently picked first;
// narrowing by name and by pinyin initials; the pick raising the courier's hit; delegates with
// and without the answer; the table making room for the keyboard; pictures.
#include "app/picker/express_list_view_controller.h"

#include "core/model/kk_model.h"
#include "core/stores/express_catalog.h"
#include "tests/support/sandbox.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/number.h"
#include "platform/foundation/user_defaults.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

namespace {

using app::ExpressListViewController;

// Every courier gets the same colour, so only exid, name and kind tell the seeded couriers apart.
std::shared_ptr<core::ExpressInfo> courier(const char* exid, const char* name, int type)
{
    auto info = core::ExpressInfo::create();
    info->setExid(ns::str(exid));
    info->setName(ns::str(name));
    info->setType(type);
    info->setColor(ns::str("#1F6FB2"));
    return info;
}

// A delegate that records, in order, the exid of each courier the picker reports as chosen;
// assigning the inherited callback is what gives it the answer.
class Answer final : public app::ExpressListViewControllerDelegate {
public:
    Answer()
    {
        // Captures this, so the Answer has to outlive the picker's calls; the tests hold it in a
        // shared_ptr for the whole test.
        expressListViewControllerDidSelectedExpress = [this](ExpressListViewController&, const std::shared_ptr<core::ExpressInfo>& info) {
            chosen.push_back(info->exid()->utf8());
        };
    }
    std::vector<std::string> chosen;
};

class ExpressPickerTest : public ::testing::Test {
protected:
    ExpressPickerTest()
    {
        // The shared catalog and defaults are reset before seeding, so each test starts with
        // exactly the seven couriers below and no hits or picks left by an earlier test.
        core::ExpressCatalog::resetSharedExpressCatalog();
        ns::UserDefaults::resetStandardUserDefaults();
        core::KKModel::registerModelClasses();
        ui::testing::setPictureFolders(PICKER_REFERENCES_DIR, PICKER_RENDERED_DIR);
        // Five of kind 0, one of kind 1 and one of kind 2, the counts ShowsOneKindWithItsTitle
        // expects; xunchi goes in first, and the pick test expects it to lead before any pick.
        auto list = ns::MutableArray::create();
        list->addObject(courier("xunchi", "迅驰速运", 0));
        list->addObject(courier("anda", "安达快递", 0));
        list->addObject(courier("shunhe", "顺和快运", 0));
        list->addObject(courier("sf", "SF Express", 0));
        list->addObject(courier("jietong", "捷通速递", 0));
        list->addObject(courier("huanqiu", "环球速运", 1));
        list->addObject(courier("haitao", "海淘转运", 2));
        core::ExpressCatalog::sharedExpressCatalog()->addExpressInfo(*list);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }
    ~ExpressPickerTest() override
    {
        // Hides the window and resets the shared state again, so nothing from this test reaches
        // the next one.
        m_window->setHidden(true);
        core::ExpressCatalog::resetSharedExpressCatalog();
        ns::UserDefaults::resetStandardUserDefaults();
    }

    // The picker presented over a plain screen, as the detail screen presents it.
    std::shared_ptr<ExpressListViewController> present(int type)
    {
        // Each call builds a new navigation controller and adds its view to the window, which is
        // why the kind-by-kind test removes it after every case.
        m_navigation = ui::NavigationController::createWithRootViewController(app::DIruViewController::create());
        m_window->addSubview(m_navigation->view());
        auto picker = ExpressListViewController::initWithType(type);
        // Presented without animation; advancing the test clock by 0.5 seconds lets the
        // presentation and the table's loading finish before the caller looks.
        m_navigation->topViewController()->presentModalViewController(picker, false);
        ui::testing::advanceClock(0.5);
        return picker;
    }

    // Reads the picker's data rather than its cells, so during a search it gives the narrowed list
    // in its order.
    static std::vector<std::string> names(const ExpressListViewController& picker)
    {
        std::vector<std::string> shown;
        for (size_t i = 0; i < picker.data()->count(); ++i)
            shown.push_back(picker.data()->objectAtIndexAs<core::ExpressInfo>(i)->name()->utf8());
        return shown;
    }

    diru::testing::TemporarySandbox m_sandbox;
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<ui::NavigationController> m_navigation;
};

TEST_F(ExpressPickerTest, ShowsOneKindWithItsTitle)
{
    struct Case {
        int type;
        const char* title;
        size_t count;
    } cases[] = { { 0, "国内快递", 5 }, { 1, "国外快递", 1 }, { 2, "转运快递", 1 } };
    for (auto& c : cases) {
        auto picker = present(c.type);
        EXPECT_EQ(picker->data()->count(), c.count);
        // The title is looked for only inside the picker's title view.
        EXPECT_TRUE(ui::testing::findViewWithText(c.title, picker->titleView().get())) << c.title;
        EXPECT_EQ(picker->myTable()->numberOfRowsInSection(0), static_cast<long>(c.count));
        // Going back and advancing the clock dismisses the picker before the next case presents
        // another one over a fresh screen.
        picker->ActionBack(nullptr);
        ui::testing::advanceClock(0.5);
        m_navigation->view()->removeFromSuperview();
    }
}

TEST_F(ExpressPickerTest, SearchesNamesAndPinyinInitials)
{
    auto picker = present(0);
    auto field = picker->searchBar()->textField();
    // Typing into the field gives it the focus; the later type calls without a field go to that
    // same focused field.
    ASSERT_TRUE(ui::testing::type(*field, "s"));
    // "s" is in a name (SF Express) or in the initials of 迅驰速运 (XCSY), 顺和快运 (SHKY), 捷通速递 (JTSD).
    EXPECT_EQ(names(*picker), (std::vector<std::string> { "迅驰速运", "顺和快运", "SF Express", "捷通速递" }));
    ASSERT_TRUE(ui::testing::type("f"));
    EXPECT_EQ(names(*picker), (std::vector<std::string> { "SF Express" }));
    ASSERT_TRUE(ui::testing::type("\b"));
    EXPECT_EQ(names(*picker), (std::vector<std::string> { "迅驰速运", "顺和快运", "SF Express", "捷通速递" }));
    // "\b" clears the "s", then "xc" matches only the initials XCSY of 迅驰速运.
    ASSERT_TRUE(ui::testing::type("\bxc"));
    EXPECT_EQ(names(*picker), (std::vector<std::string> { "迅驰速运" }));
    // Two backspaces clear "xc"; 快 then matches by character in 安达快递 and 顺和快运.
    ASSERT_TRUE(ui::testing::type("\b\b快"));
    EXPECT_EQ(names(*picker), (std::vector<std::string> { "安达快递", "顺和快运" }));
    ASSERT_TRUE(ui::testing::type("\b"));
    // Once the search is empty again, both the data and the table hold the whole kind again.
    EXPECT_EQ(picker->data()->count(), 5u);
    EXPECT_EQ(picker->myTable()->numberOfRowsInSection(0), 5);
}

TEST_F(ExpressPickerTest, APickRaisesTheHitAndLeadsTheNextList)
{
    auto answer = std::make_shared<Answer>();
    auto picker = present(0);
    picker->setDelegate(answer);
    EXPECT_EQ(names(*picker)[0], "迅驰速运");
    // Row 4 is the fifth courier of kind 0 in seeding order, 捷通速递 with exid jietong.
    auto cell = picker->myTable()->cellForRowAtIndexPath({ 0, 4 });
    ASSERT_TRUE(cell);
    ASSERT_TRUE(ui::testing::tap(*cell));
    EXPECT_EQ(answer->chosen, (std::vector<std::string> { "jietong" }));
    // The pick raises the hit stored in the shared catalog, not just in the picker.
    EXPECT_GT(core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfoWithID(ns::str("jietong"))->hit(), 0);
    // sortedExpressInfo orders the kind from the catalog, and jietong now leads through its raised
    // hit.
    EXPECT_EQ(ExpressListViewController::sortedExpressInfo(0)->objectAtIndexAs<core::ExpressInfo>(0)->exid()->utf8(), "jietong");
    // Clearing a search restores the whole kind in that order.
    ASSERT_TRUE(ui::testing::type(*picker->searchBar()->textField(), "a\b"));
    EXPECT_EQ(names(*picker)[0], "捷通速递");
}

TEST_F(ExpressPickerTest, ADelegateWithoutTheAnswerGetsNothingAndThePickerStays)
{
    // The plain delegate type, with no callback set here, so the picker has nobody to answer.
    auto silent = std::make_shared<app::ExpressListViewControllerDelegate>();
    auto picker = present(1);
    picker->setDelegate(silent);
    ASSERT_TRUE(ui::testing::tap(*picker->myTable()->cellForRowAtIndexPath({ 0, 0 })));
    ui::testing::advanceClock(0.5);
    // The picker is still the presented modal after the clock moves on, so a pick without an
    // answer does not dismiss it.
    EXPECT_EQ(m_navigation->topViewController()->modalViewController(), picker);
}

TEST_F(ExpressPickerTest, TheTableMakesRoomForTheKeyboard)
{
    auto picker = present(0);
    double resting = picker->myTable()->frame().size.height;
    ASSERT_TRUE(ui::testing::tap(*picker->searchBar()->textField()));
    ui::testing::advanceClock(0.5);
    // The table shrinks by exactly 216 points, the keyboard height this test expects once the
    // field has the focus.
    EXPECT_DOUBLE_EQ(picker->myTable()->frame().size.height, resting - 216);
    picker->searchBar()->resignFirstResponder();
    ui::testing::advanceClock(0.5);
    EXPECT_DOUBLE_EQ(picker->myTable()->frame().size.height, resting);
}

TEST_F(ExpressPickerTest, TheTableFollowsTheKeyboardsFrameChanges)
{
    auto picker = present(0);
    double resting = picker->myTable()->frame().size.height;
    ASSERT_TRUE(ui::testing::tap(*picker->searchBar()->textField()));
    ui::testing::advanceClock(0.5);
    // The keyboard grows while shown (a candidate bar over the keys), then shrinks back.
    for (double height : { 252.0, 216.0 }) {
        // Builds what a keyboard frame change posts: the current frame as the start, and as the
        // end a frame docked to the bottom of a 320 by 480 screen, e.g. 252 high at y 228.
        auto info = ns::MutableDictionary::create();
        info->setObject(ui::GeometryValue::valueWithCGRect(ui::Keyboard::frame()), ui::KeyboardFrameBeginUserInfoKey);
        info->setObject(ui::GeometryValue::valueWithCGRect(cg::RectMake(0, 480 - height, 320, height)), ui::KeyboardFrameEndUserInfoKey);
        info->setObject(ns::Number::numberWithDouble(0.25), ui::KeyboardAnimationDurationUserInfoKey);
        ns::NotificationCenter::defaultCenter()->postNotification(ui::KeyboardWillChangeFrameNotification, nullptr, info);
        ui::testing::advanceClock(0.5);
        // The table tracks the end frame's height: first 252, then 216 again.
        EXPECT_DOUBLE_EQ(picker->myTable()->frame().size.height, resting - height);
    }
    picker->searchBar()->resignFirstResponder();
    ui::testing::advanceClock(0.5);
    EXPECT_DOUBLE_EQ(picker->myTable()->frame().size.height, resting);
}

TEST_F(ExpressPickerTest, Pictures)
{
    auto picker = present(0);
    // The picker's view is compared with the "picker_domestic" reference at 1x and 2x.
    for (double scale : { 1.0, 2.0 })
        ui::testing::expectMatchesReference(*picker->view(), "picker_domestic", scale);
}

} // namespace
