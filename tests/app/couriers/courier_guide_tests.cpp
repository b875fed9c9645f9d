// The courier detail screen's actions: the telephone sheet (calls recorded as tel:// addresses,
// copies on the pasteboard), the KK sheet, copying the address, state and price, the mail
// composer, and rows that stay inert when their text is empty.
#include "tests/app/couriers/couriers_fixture.h"

#include "tests/support/loopback_http_server.h"

#include "toolkit/browser/web_browser_controller.h"

#include "platform/foundation/url.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/pasteboard.h"
#include "platform/ui/phone_stand_in.h"

#include <ostream>

namespace app::testing {
namespace {

class CourierGuideTest : public CouriersTest {
protected:
    // Taps the row with this title and answers the sheet it opened (nil when none).
    std::shared_ptr<ui::ActionSheet> openRow(ExpressGuideViewController& guide, const std::string& title)
    {
        // The row index comes from the same rowsForExpressInfo list the screen is built from, so
        // the tapped index matches the title even though the set of rows depends on the courier's
        // kind.
        auto rows = ExpressGuideViewController::rowsForExpressInfo(*guide.expressInfo());
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].title == title) {
                EXPECT_TRUE(tapRow(*guide.myTable(), static_cast<long>(i)));
                settle(0.5);
                // This is null when the tap opened no sheet, which is how the cases detect inert
                // rows.
                return ui::testing::visibleActionSheet();
            }
        }
        // Reaching here records a non-fatal failure and returns null, so a caller's ASSERT_TRUE on
        // the result stops that case.
        ADD_FAILURE() << "no row " << title;
        return nullptr;
    }

    // Presses a button of the front sheet and lets it go away.
    void press(long index)
    {
        // An ASSERT inside a void helper returns only from the helper, so the calling case carries
        // on after a failed press.
        ASSERT_TRUE(ui::testing::pressActionSheetButton(index));
        settle(0.5);
    }

    // This gives an empty string when nothing was opened, so cases that expect no address compare
    // against "".
    std::string lastOpenedURL()
    {
        const auto& opened = ui::Application::sharedApplication().openedURLs();
        return opened.empty() ? std::string() : opened.back()->absoluteString();
    }
};

// Each TelCase is one telephone-sheet scenario: the raw tel field, the exact button titles
// expected, the index pressed and what that press should leave.
struct TelCase {
    const char* name;
    const char* tel;
    std::vector<std::string> buttons;
    // The index is zero-based. With n numbers shown, 0 to n-1 are call buttons, n to 2n-1 are copy
    // buttons and the last is cancel; for two numbers that is calls 0–1, copies 2–3 and cancel 4.
    long pressed;
    // What the press leaves: an address opened or a text on the pasteboard.
    const char* opened;
    // "before" means the pasteboard kept its seeded text, and "" for opened means no address was
    // opened.
    const char* copied;
};

// This is the gtest printing hook: a failing parameterized case is shown by its name and tel
// string rather than as raw bytes.
void PrintTo(const TelCase& c, std::ostream* os)
{
    *os << c.name << " (" << c.tel << ")";
}

class TelephoneSheet : public CourierGuideTest, public ::testing::WithParamInterface<TelCase> { };

TEST_P(TelephoneSheet, OffersAtMostThreeNumbersAndActsOnTheNumberItsTitleShows)
{
    const auto& c = GetParam();
    ui::Pasteboard::generalPasteboard()->setString("before");
    auto guide = showGuide(courierWith([&](CourierFields& f) { f.tel = c.tel; }));
    auto sheet = openRow(*guide, "电话");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->tag(), ExpressGuideViewController::TelSheet);
    EXPECT_EQ(sheet->title(), "操作");
    EXPECT_EQ(sheetButtons(), c.buttons);
    // Cancel is always the last button, for example index 4 of the five buttons shown for two
    // numbers.
    EXPECT_EQ(sheet->cancelButtonIndex(), static_cast<long>(c.buttons.size()) - 1);
    // No button looks destructive.
    EXPECT_EQ(sheet->destructiveButtonIndex(), -1);

    press(c.pressed);
    EXPECT_FALSE(ui::testing::visibleActionSheet());
    EXPECT_EQ(lastOpenedURL(), c.opened);
    EXPECT_EQ(pasteboardText(), c.copied);
}

// The trailing comma in the first three tel strings still yields two numbers, not three. The
// four-number string shows only its first three, so "444" never appears. In FourCallThird, index 2
// is still a call button because calls take 0 to 2, and in FourCopyFirst index 3 is the first
// copy. The last argument turns each case's name into the test's name suffix.
INSTANTIATE_TEST_SUITE_P(Couriers, TelephoneSheet,
    ::testing::Values(
        TelCase { "TwoCallSecond", "400-850-1212,021-5555-0101,",
            { "拨打电话(400-850-1212)", "拨打电话(021-5555-0101)", "复制电话(400-850-1212)", "复制电话(021-5555-0101)", "取消" }, 1,
            "tel://021-5555-0101", "before" },
        TelCase { "TwoCopySecond", "400-850-1212,021-5555-0101,",
            { "拨打电话(400-850-1212)", "拨打电话(021-5555-0101)", "复制电话(400-850-1212)", "复制电话(021-5555-0101)", "取消" }, 3,
            "", "021-5555-0101" },
        TelCase { "TwoCancel", "400-850-1212,021-5555-0101,",
            { "拨打电话(400-850-1212)", "拨打电话(021-5555-0101)", "复制电话(400-850-1212)", "复制电话(021-5555-0101)", "取消" }, 4,
            "", "before" },
        TelCase { "FourCallThird", "111,222,333,444",
            { "拨打电话(111)", "拨打电话(222)", "拨打电话(333)", "复制电话(111)", "复制电话(222)", "复制电话(333)", "取消" }, 2,
            "tel://333", "before" },
        TelCase { "FourCopyFirst", "111,222,333,444",
            { "拨打电话(111)", "拨打电话(222)", "拨打电话(333)", "复制电话(111)", "复制电话(222)", "复制电话(333)", "取消" }, 3,
            "", "111" },
        TelCase { "OneCall", "400-820-3311",
            { "拨打电话(400-820-3311)", "复制电话(400-820-3311)", "取消" }, 0,
            "tel://400-820-3311", "before" }),
    [](const ::testing::TestParamInfo<TelCase>& info) { return std::string(info.param.name); });

// A call button asks as the device does, with the number, before anything is called; only
// "呼叫" places the call.
TEST_F(CourierGuideTest, CallingANumberAsksFirstWithTheNumber)
{
    struct Case {
        const char* answer;
        std::vector<std::string> calls;
    };
    const Case cases[] = { { "取消", {} }, { "呼叫", { "400-850-1212" } } };
    auto guide = showGuide(courierWith([&](CourierFields& f) { f.tel = "400-850-1212,021-5555-0101"; }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        ui::PhoneStandIn::shared().reset();
        ASSERT_TRUE(openRow(*guide, "电话"));
        ASSERT_TRUE(ui::testing::pressActionSheetButton("拨打电话(400-850-1212)"));
        settle(0.5);
        auto question = ui::testing::visibleAlertView();
        ASSERT_TRUE(question) << "nothing is seen after the call button";
        EXPECT_EQ(question->title(), "400-850-1212");
        EXPECT_EQ(question->buttonTitleAtIndex(question->cancelButtonIndex()), "取消");
        EXPECT_EQ(question->buttonTitleAtIndex(question->firstOtherButtonIndex()), "呼叫");
        EXPECT_TRUE(ui::testing::screenMatchesReference("courier_call_question", 1));
        EXPECT_TRUE(ui::PhoneStandIn::shared().calls().empty()) << "nothing is called before the answer";

        ASSERT_TRUE(ui::testing::pressAlertButton(c.answer));
        settle(0.5);
        EXPECT_FALSE(ui::testing::visibleAlertView());
        EXPECT_EQ(ui::PhoneStandIn::shared().calls(), c.calls);
    }
}

TEST_F(CourierGuideTest, KKSheetCancelDoesNothingAndEachNumberCopiesItself)
{
    // Both kinds get the same KK sheet, each checked on a freshly shown detail screen.
    for (int32_t type : { core::ExpressInfo::Domestic, core::ExpressInfo::Forwarding }) {
        SCOPED_TRACE(type);
        ui::Pasteboard::generalPasteboard()->setString("before");
        auto guide = showGuide(courierWith([&](CourierFields& f) { f.type = type; f.kk = "10001,10002,10003"; }));
        // Unlike the telephone sheet, cancel comes first here and each number is its own button,
        // so a button's index is the number's position in the kk string plus one.
        const std::vector<std::string> buttons { "取消", "10001", "10002", "10003" };

        auto sheet = openRow(*guide, "KK");
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->tag(), ExpressGuideViewController::KKSheet);
        EXPECT_EQ(sheetButtons(), buttons);
        EXPECT_EQ(sheet->cancelButtonIndex(), 0);
        press(0);
        EXPECT_EQ(pasteboardText(), "before");

        for (long index = 1; index <= 3; ++index) {
            ASSERT_TRUE(openRow(*guide, "KK"));
            press(index);
            // For example, index 1 must copy "10001", the text the button itself shows.
            EXPECT_EQ(pasteboardText(), buttons[static_cast<size_t>(index)]);
        }
    }
}

TEST_F(CourierGuideTest, CopyButtonsPutTheRowsTextOnThePasteboard)
{
    struct Case {
        const char* row;
        std::vector<std::string> buttons;
        long pressed;
        const char* copied;
    };
    // Index 1 on "网址" is the copy, not the open. The two Email cases differ only in the press:
    // index 2 is cancel, so the pasteboard must keep "before".
    const Case cases[] = {
        { "网址", { "打开网址", "复制网址", "取消" }, 1, "http://www.haitao-zy.example" },
        { "转运州", { "复制内容", "取消" }, 0, "特拉华" },
        { "价格", { "复制内容", "取消" }, 0, "首磅 $5.5" },
        { "Email", { "发送邮件", "复制邮箱地址", "取消" }, 1, "kefu@haitao-zy.example" },
        { "Email", { "发送邮件", "复制邮箱地址", "取消" }, 2, "before" },
    };
    auto guide = showGuide(courierWith([](CourierFields& f) {
        f.type = core::ExpressInfo::Forwarding;
        f.url = "http://www.haitao-zy.example";
        f.state = "特拉华";
        f.price = "首磅 $5.5";
        f.tel = "400-850-1212";
        f.email = "kefu@haitao-zy.example";
        f.kk = "10001";
    }));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        ui::Pasteboard::generalPasteboard()->setString("before");
        auto sheet = openRow(*guide, c.row);
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheetButtons(), c.buttons);
        press(c.pressed);
        EXPECT_EQ(pasteboardText(), c.copied);
    }
    // None of these presses opened an address, so the copy buttons never also open the site or the
    // mail.
    EXPECT_TRUE(ui::Application::sharedApplication().openedURLs().empty());
}

TEST_F(CourierGuideTest, MailGoesToTheCourierWithTheFeedbackSubject)
{
    auto guide = showGuide(courierWith([&](CourierFields& f) { f.email = "cs@pacific-ex.example"; }));
    ASSERT_TRUE(openRow(*guide, "Email"));
    press(0);
    settle(1);
    auto composer = media::MailComposeViewController::frontComposer();
    ASSERT_TRUE(composer);
    auto mail = composer->mail();
    EXPECT_EQ(mail.subject, "意见反馈");
    EXPECT_EQ(mail.toRecipients, std::vector<std::string> { "cs@pacific-ex.example" });
    EXPECT_EQ(mail.body, "");
    EXPECT_FALSE(mail.isHTML);

    // Whatever the result, the composer goes away.
    ASSERT_TRUE(media::MailComposeViewController::finishFrontComposer(media::MailComposeResult::Cancelled));
    // Once Cancelled is reported, both the composer and any modal controller on the tab bar must
    // be gone.
    settle(1);
    EXPECT_FALSE(media::MailComposeViewController::frontComposer());
    EXPECT_FALSE(m_tabs->modalViewController());

    // A device that cannot send mail shows nothing.
    media::MailComposeViewController::setCanSendMail(false);
    ASSERT_TRUE(openRow(*guide, "Email"));
    press(0);
    settle(1);
    EXPECT_FALSE(media::MailComposeViewController::frontComposer());
    // The count stays at the single mail from the first press: with sending disabled, the second
    // press composes nothing.
    EXPECT_EQ(media::MailComposeViewController::composedMails().size(), 1u);
}

TEST_F(CourierGuideTest, TheWebAddressOpensInTheInAppBrowser)
{
    // The local server answers every request with the same small page, so the browser's load can
    // finish without any outside network.
    diru::testing::LoopbackHTTPServer site([](const diru::testing::LoopbackHTTPServer::Request&) {
        diru::testing::LoopbackHTTPServer::Reply reply;
        reply.headers = { { "Content-Type", "text/html; charset=utf-8" } };
        reply.body = "<html><head><title>海淘转运官网</title></head><body>美国免税州仓库</body></html>";
        return reply;
    });
    std::string address = site.url("/index.html");
    auto guide = showGuide(courierWith([&](CourierFields& f) { f.url = address; }));
    ASSERT_TRUE(openRow(*guide, "网址"));
    press(0);
    // The browser is pushed onto the guide's own navigation controller instead of the address
    // going to the system.
    auto browser = std::dynamic_pointer_cast<toolkit::WebBrowserController>(m_navigation->topViewController());
    ASSERT_TRUE(browser);
    ASSERT_TRUE(browser->URL());
    EXPECT_EQ(browser->URL()->absoluteString(), address);
    EXPECT_TRUE(browser->hidesBottomBarWhenPushed());
    EXPECT_FALSE(m_navigation->isNavigationBarHidden());
    // The wait requires both that a request arrived and that loading stopped, since either alone
    // can hold before the page has actually loaded.
    ASSERT_TRUE(runUntil([&] { return !site.requests().empty() && !browser->mainWebView()->isLoading(); }));
    EXPECT_EQ(site.requests().front().target, "/index.html");
    // Nothing went to the system's browser.
    EXPECT_TRUE(ui::Application::sharedApplication().openedURLs().empty());

    // Back on the detail screen its own title bar is all there is again.
    m_navigation->popViewControllerAnimated(false);
    // The detail screen keeps the navigation bar hidden while it is on top, so popping the browser
    // must hide the bar again.
    settle(0.5);
    EXPECT_EQ(m_navigation->topViewController(), guide);
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());
}

TEST_F(CourierGuideTest, RowsWithoutTextDoNothing)
{
    // Forwarding: six rows, all empty but the name.
    auto guide = showGuide(courierWith([&](CourierFields& f) { f.type = core::ExpressInfo::Forwarding; }));
    // A forwarding courier gets six rows even when only its name is set.
    ASSERT_EQ(guide->myTable()->numberOfRowsInSection(0), 6);
    for (long row = 0; row < 6; ++row) {
        ASSERT_TRUE(tapRow(*guide->myTable(), row));
        settle(0.5);
        EXPECT_FALSE(ui::testing::visibleActionSheet()) << row;
    }
    // Commas only: no number to offer.
    auto commas = showGuide(courierWith([&](CourierFields& f) { f.tel = ","; f.kk = ",,"; }));
    // The strings "," and ",," split into no numbers, so these rows open no sheet even though
    // their text is not empty.
    for (const char* row : { "电话", "KK" })
        EXPECT_FALSE(openRow(*commas, row)) << row;
}

// Splitting drops empty pieces, whether they come from a trailing comma, doubled commas or a
// string of commas only; a string with no comma stays one number.
TEST(CourierGuideRows, SplittingNumbers)
{
    using G = ExpressGuideViewController;
    EXPECT_EQ(G::telNumbers("1,2,"), (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ(G::telNumbers("1,,2"), (std::vector<std::string> { "1", "2" }));
    EXPECT_EQ(G::telNumbers(","), (std::vector<std::string> {}));
    EXPECT_EQ(G::telNumbers("400"), (std::vector<std::string> { "400" }));
    EXPECT_EQ(G::kkNumbers("a,b,"), (std::vector<std::string> { "a", "b" }));
}

} // namespace
} // namespace app::testing
