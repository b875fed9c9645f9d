// The share edit panel on screen: its layout in both orientations, the toggles and where they
// sit, the text rules counted in UTF-16 units, the image buttons, the checks before publishing
// and the lock while publishing; pictures looked at by eye.
#include "tests/share/share_fixture.h"

#include "share/share_edit_view.h"
#include "share/user_vector.h"

#include "platform/foundation/number.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/label.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/window.h"
#include "tests/support/loopback_http_server.h"

namespace share::testing {
namespace {

using ui::testing::expectMatchesReference;

const std::vector<std::string> AppPlatforms { "strandpipit", "kkpipit", "kkdenglu", "palaver_session", "palaver_timeline", "email", "sms" };

// Formats a frame as "(x, y, w, h)" to match the expected strings below; each value is cut to an
// int, so an x of 12.7 prints as 12.
std::string text(const cg::Rect& rect)
{
    return "(" + std::to_string(int(rect.origin.x)) + ", " + std::to_string(int(rect.origin.y)) + ", " + std::to_string(int(rect.size.width)) + ", "
        + std::to_string(int(rect.size.height)) + ")";
}

// Builds a width by height RGB picture, three bytes a pixel, so the reference pictures show a
// visible pattern: red switches between 230 and 40 every 6 columns (x = 7 gives 7 / 6 = 1, odd, so
// 230), green stays 120, and blue switches between 200 and 60 every 6 rows.
std::shared_ptr<media::ImageObject> stripes(int width, int height)
{
    std::vector<uint8_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            pixels.push_back(uint8_t((x / 6) % 2 ? 230 : 40));
            pixels.push_back(120);
            pixels.push_back(uint8_t((y / 6) % 2 ? 200 : 60));
        }
    return media::ImageObject::create(cg::Image::imageWithCGImage(cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, pixels)));
}

// Keeps every delegate callback as a string in arrival order, so a test can compare the whole
// sequence, with its argument, in one check.
class Recorder : public VVSocialShareEditViewDelegate {
public:
    void editViewDidCancel() override { calls.push_back("cancel"); }
    void editViewDidShareWithContent(const std::string& text) override { calls.push_back("share:" + text); }
    void editViewDidSelectPlatform(const std::string& type) override { calls.push_back("select:" + type); }
    std::vector<std::string> calls;
};

class EditPanel : public ShareTest {
protected:
    // Registers the key with the seven platforms before any panel is made, since the toggles come
    // from that registration, and shows a key window for the panels to sit in.
    EditPanel()
    {
        ui::testing::setPictureFolders(SHARE_REFERENCES_DIR, SHARE_RENDERED_DIR);
        VVSocialShareSDK::registerApiKey(std::string(ApiKey), AppPlatforms);
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
    }
    // The tests turn the status bar, which is set through a static call and so outlives the
    // fixture; setting it back upright keeps the next test starting in portrait.
    ~EditPanel() override { ui::StatusBar::setOrientation(ui::InterfaceOrientation::Portrait); }

    // Lays the panel out at once so that every frame read afterwards is final; the default frame
    // is 320 by 460, the portrait size the expected strings assume.
    std::shared_ptr<VVSocialShareEditView> shown(const std::shared_ptr<VVSocialShareContent>& content, cg::Rect frame = cg::RectMake(0, 20, 320, 460))
    {
        auto panel = VVSocialShareEditView::initWithShareContent(content);
        panel->delegate = m_recorder;
        panel->setFrame(frame);
        m_window->addSubview(panel);
        panel->layoutIfNeeded();
        return panel;
    }
    // Every description gets the same address and title; with a picture it gets a 110 by 140
    // striped image given directly, with no address to load.
    static std::shared_ptr<VVSocialShareContent> content(std::string description, bool withPicture)
    {
        auto made = VVSocialShareContent::shareContentWithDescription(description, std::string("http://order.test/detail?id=7"), std::string("快递"));
        if (withPicture)
            made->addImageWithImageSource(stripes(110, 140), std::nullopt);
        return made;
    }
    // Saves a token for the platform that expires after the given number of seconds on the test
    // clock; only platforms with a live token show their toggle as on.
    static void storeToken(const std::string& type, long seconds)
    {
        auto info = std::make_shared<VVSocialShareUserInfo>();
        info->storeTokenInfo(ns::Dictionary::create({ { "access_token", ns::str("t." + type) }, { "expires_in", ns::Number::numberWithLong(seconds) } }));
        VVSocialShareUserVector::defaultUserVector()->updateUserInfo(info, type);
    }
    // Views are reached by a path of tags from the panel down, because some tags repeat in
    // different branches.
    static std::shared_ptr<ui::View> find(const ui::View& panel, std::initializer_list<long> path)
    {
        return viewAtTagPath(panel, path);
    }
    static std::shared_ptr<ui::TextView> textView(const ui::View& panel)
    {
        // The text box is tag 402 inside the body box 407 of the body 405; the counter label 409
        // sits beside it.
        return std::dynamic_pointer_cast<ui::TextView>(find(panel, { 405, 407, 402 }));
    }
    static std::string counter(const ui::View& panel) { return std::dynamic_pointer_cast<ui::Label>(find(panel, { 405, 407, 409 }))->text(); }
    static std::shared_ptr<ui::Button> button(const ui::View& panel, std::initializer_list<long> path)
    {
        return std::dynamic_pointer_cast<ui::Button>(find(panel, path));
    }

    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Recorder> m_recorder = std::make_shared<Recorder>();
};

TEST_F(EditPanel, LaysOutBothOrientations)
{
    // One row per view: its tag path and its expected frame upright (320 wide) and lying down (480
    // wide).
    struct Row {
        std::initializer_list<long> path;
        const char* portrait;
        const char* landscape;
    };
    // Portrait 320 wide, landscape 480 wide, picture shown.
    const Row rows[] = {
        { { 401 }, "(0, 0, 320, 45)", "(0, 0, 480, 32)" },
        { { 401, 419 }, "(75, 12, 170, 20)", "(155, 6, 170, 20)" },
        { { 401, 403 }, "(10, 6, 61, 32)", "(10, 4, 61, 24)" },
        { { 401, 404 }, "(249, 6, 61, 32)", "(409, 4, 61, 24)" },
        { { 405 }, "(0, 45, 320, 165)", "(0, 32, 480, 118)" },
        { { 405, 407 }, "(11, 13, 298, 107)", "(11, 13, 458, 60)" },
        { { 405, 406 }, "(0, 157, 320, 8)", "(0, 110, 480, 8)" },
        { { 405, 407, 409 }, "(220, 89, 65, 15)", "(318, 42, 65, 14)" },
        { { 405, 407, 410 }, "(4, 91, 225, 14)", "(4, 44, 313, 14)" },
        { { 405, 407, 408 }, "(230, 12, 55, 70)", "(408, 12, 35, 42)" },
        { { 405, 407, 402 }, "(0, 0, 223, 87)", "(0, 0, 398, 40)" },
        { { 405, 407, 416 }, "(270, 3, 30, 30)", "(428, 3, 30, 30)" },
        // The seven platforms of the application give three toggles, in slots 0, 1 and 2.
        { { 405, 411 }, "(11, 128, 30, 24)", "(11, 81, 30, 24)" },
        { { 405, 412 }, "(49, 128, 30, 24)", "(49, 81, 30, 24)" },
        { { 405, 413 }, "(87, 128, 30, 24)", "(87, 81, 30, 24)" },
        { { 405, 411, 418 }, "(15, 9, 15, 15)", "(15, 9, 15, 15)" },
        // 419 inside the second toggle is its check mark, not the title.
        { { 405, 412, 419 }, "(15, 9, 15, 15)", "(15, 9, 15, 15)" },
        { { 405, 415 }, "(280, 127, 30, 25)", "(440, 80, 30, 25)" },
    };
    // Made before the orientation changes, so this panel keeps its portrait frames while the
    // landscape one is laid out.
    auto portrait = shown(content("单号 1234567890 已签收", true));
    EXPECT_EQ(portrait->toggleShareTypes(), (std::vector<std::string> { "strandpipit", "kkpipit", "kkdenglu" }));
    // Three toggles use tags 411 to 413, so a fourth tag, 414, must not exist.
    EXPECT_FALSE(find(*portrait, { 405, 414 }));
    // Tag 419 names the header label here and the check mark inside the second toggle; the path
    // tells them apart.
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::Label>(find(*portrait, { 401, 419 })));
    EXPECT_TRUE(std::dynamic_pointer_cast<ui::ImageView>(find(*portrait, { 405, 412, 419 })));
    // The orientation has to be set before the second panel is made so that its first layout is
    // the landscape one.
    ui::StatusBar::setOrientation(ui::InterfaceOrientation::LandscapeLeft);
    auto landscape = shown(content("单号 1234567890 已签收", true), cg::RectMake(0, 20, 480, 300));
    // Both panels are compared row by row; the assert stops on a missing view and prints the
    // portrait string so the failing row can be found.
    for (const auto& row : rows) {
        auto inPortrait = find(*portrait, row.path);
        auto inLandscape = find(*landscape, row.path);
        ASSERT_TRUE(inPortrait && inLandscape) << row.portrait;
        EXPECT_EQ(text(inPortrait->frame()), row.portrait);
        EXPECT_EQ(text(inLandscape->frame()), row.landscape);
    }
    // Header and body take the top 210 points upright and 150 lying down.
    EXPECT_EQ(find(*portrait, { 405 })->frame().origin.y + find(*portrait, { 405 })->frame().size.height, 210);
    EXPECT_EQ(find(*landscape, { 405 })->frame().origin.y + find(*landscape, { 405 })->frame().size.height, 150);

    // Turning back lays the same panel out upright on its next pass.
    ui::StatusBar::setOrientation(ui::InterfaceOrientation::LandscapeRight);
    landscape->setNeedsLayout();
    landscape->layoutIfNeeded();
    EXPECT_EQ(text(find(*landscape, { 401 })->frame()), "(0, 0, 480, 32)");
    ui::StatusBar::setOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
    landscape->setNeedsLayout();
    landscape->layoutIfNeeded();
    EXPECT_EQ(text(find(*landscape, { 401 })->frame()), "(0, 0, 480, 45)");
}

TEST_F(EditPanel, TogglesSitByTheirPlatformsPlace)
{
    // Eight types in a mixed order, including two that the seven-platform list lacks; only four of
    // them give toggles, and in an order of their own rather than the order given here.
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), std::vector<std::string> { "sms", "kkdenglu", "palaver_session", "kaixin", "email", "kkpipit",
                                                                   "strandpipit", "unknown" });
    auto panel = shown(content("x", false));
    EXPECT_EQ(panel->toggleShareTypes(), (std::vector<std::string> { "kkdenglu", "kaixin", "kkpipit", "strandpipit" }));
    // The x values follow 11 + 38 × slot, so these four toggles sit in slots 1, 3, 5 and 6, with
    // gaps left between them.
    const char* expected[] = { "(49, 128, 30, 24)", "(125, 128, 30, 24)", "(201, 128, 30, 24)", "(239, 128, 30, 24)" };
    for (long i = 0; i < 4; ++i)
        EXPECT_EQ(text(find(*panel, { 405, 411 + i })->frame()), expected[i]);

    // A tap on a toggle names the platform it was made for.
    ASSERT_TRUE(ui::testing::tap(*find(*panel, { 405, 412 })));
    ASSERT_TRUE(ui::testing::tap(*find(*panel, { 405, 414 })));
    EXPECT_EQ(m_recorder->calls, (std::vector<std::string> { "select:kaixin", "select:strandpipit" }));
}

TEST_F(EditPanel, ShowsATogglesOnlyWithAValidToken)
{
    // strandpipit stays valid for an hour, kkpipit for only 60 seconds, and kkdenglu gets no token
    // at all.
    storeToken("strandpipit", 3600);
    storeToken("kkpipit", 60);
    auto panel = shown(content("x", false));
    // All three platforms are selected, including kkdenglu, which has no token.
    panel->selectedPlatforms = { "kkpipit", "strandpipit", "kkdenglu" };
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
    auto states = [&] {
        std::string out;
        for (long i = 0; i < 3; ++i) {
            auto toggle = button(*panel, { 405, 411 + i });
            // Each toggle reads as "on" or "off" from its selected state, then "+" or "-" from
            // whether its check mark (tag 418 + i) is shown; kkdenglu is selected but shows "off-"
            // because it has no token.
            out += std::string(toggle->isSelected() ? "on" : "off") + (find(*toggle, { 418 + i })->isHidden() ? "-" : "+") + " ";
        }
        return out;
    };
    EXPECT_EQ(states(), "on+ on+ off- ");
    expectMatchesReference(*panel, "edit-panel-toggles", 1);

    // Past its lifetime a selected platform shows off, yet stays selected.
    ui::testing::advanceClock(61);
    panel->setNeedsLayout();
    panel->layoutIfNeeded();
    EXPECT_EQ(states(), "on+ off- off- ");
    EXPECT_EQ(panel->selectedPlatforms.size(), 3u);
}

// The text box brings up the keyboard with its Done key, which puts the keyboard away.
TEST_F(EditPanel, TheKeyboardOfTheTextHasTheDoneKey)
{
    auto panel = shown(content("文字", true));
    auto view = textView(*panel);
    EXPECT_EQ(view->returnKeyType(), ui::ReturnKeyType::Done);
    ASSERT_TRUE(ui::testing::tap(*view));
    // The keyboard only appears once the clock has moved on.
    ui::testing::advanceClock(1);
    auto keyboard = ui::Keyboard::window();
    ASSERT_TRUE(keyboard);
    // The return key is found by its class name and by its label, in either the Chinese or the
    // English form.
    auto done = ui::testing::findView([](const ui::View& key) {
        return key.className() == "UIKBKeyView" && (key.accessibilityText() == "完成" || key.accessibilityText() == "Done");
    }, keyboard.get());
    ASSERT_TRUE(done) << "the return key does not say Done";
    ASSERT_TRUE(ui::testing::tap(*done));
    ui::testing::advanceClock(1);
    // Done gives up focus and leaves the text as it was.
    EXPECT_FALSE(view->isFirstResponder());
    EXPECT_EQ(view->text(), "文字");
}

TEST_F(EditPanel, CountsAndCutsInUTF16Units)
{
    std::string long163;
    // Even positions get "a" and odd ones "快", so 82 plus 81 characters, each one UTF-16 unit,
    // make 163 units, although the UTF-8 string is much longer in bytes.
    for (int i = 0; i < 163; ++i)
        long163 += i % 2 ? "快" : "a";
    auto panel = shown(content(long163, true));
    auto view = textView(*panel);
    // A description over the limit is shown whole at first, with the counter reading past 140.
    EXPECT_EQ(view->text(), long163);
    EXPECT_EQ(counter(*panel), "163/140");
    expectMatchesReference(*panel, "edit-panel-163", 1);

    // The first edit cuts to the first 140 units; what was typed at the end goes too.
    ASSERT_TRUE(ui::testing::type(*view, "z"));
    EXPECT_EQ(ns::str(view->text())->length(), 140u);
    EXPECT_EQ(view->text(), ns::str(long163)->substringToIndex(140)->utf8());
    EXPECT_EQ(counter(*panel), "140/140");

    struct Case {
        std::string before;
        std::string typed;
        std::string after;
        const char* counter;
    };
    // 139 units leaves room for exactly one more unit before the limit.
    const std::string a139(139, 'a');
    const Case cases[] = {
        // A character outside the basic plane counts two.
        { "ab", "😀", "ab😀", "4/140" },
        // A pair across the limit goes whole: the text ends at 139 and says so.
        { a139, "😀", a139, "139/140" },
        { a139 + "b", "😀", a139 + "b", "140/140" },
        // The return key dismisses the keyboard and adds nothing.
        { "ab", "c\n", "abc", "3/140" },
    };
    // Each case starts from set text, types, then checks both the text and the counter; the size
    // of the starting text in bytes identifies a failing case.
    for (const auto& c : cases) {
        view->setText(c.before);
        ASSERT_TRUE(ui::testing::type(*view, c.typed));
        EXPECT_EQ(view->text(), c.after) << c.before.size();
        EXPECT_EQ(counter(*panel), c.counter) << c.before.size();
    }
    // The "\n" typed in the last case put the keyboard away, so the text box is no longer focused.
    EXPECT_FALSE(view->isFirstResponder());

    // A pasted text keeps its line breaks and only its first 140 units.
    view->setText("");
    ASSERT_TRUE(view->becomeFirstResponder());
    std::string pasted = "第一行\n" + std::string(200, 'p');
    // Unlike a typed return, the pasted newline stays: 3 characters plus the newline give 4 units,
    // and 136 of the 200 p's fill the rest of the 140.
    view->insertText(pasted);
    EXPECT_EQ(view->text(), ns::str(pasted)->substringToIndex(140)->utf8());
    EXPECT_EQ(counter(*panel), "140/140");
    // None of the edits above reached the delegate.
    EXPECT_TRUE(m_recorder->calls.empty());
}

TEST_F(EditPanel, RemovesAndRestoresThePicture)
{
    auto panel = shown(content("带图的分享", true));
    auto thumbnail = std::dynamic_pointer_cast<ui::ImageView>(find(*panel, { 405, 407, 408 }));
    auto remove = button(*panel, { 405, 407, 416 });
    auto add = button(*panel, { 405, 415 });
    EXPECT_TRUE(panel->hasImage);
    EXPECT_TRUE(thumbnail->image());
    EXPECT_FALSE(thumbnail->isHidden());
    // The add button stays disabled while the picture is shown, because there is nothing to
    // restore.
    EXPECT_FALSE(add->isEnabled());
    expectMatchesReference(*panel, "edit-panel-picture", 1);

    // Removing hides the thumbnail and its remove button and enables add; the text box then widens
    // from 223 to the full 298 of its box.
    ASSERT_TRUE(ui::testing::tap(*remove));
    panel->layoutIfNeeded();
    EXPECT_FALSE(panel->showImage);
    EXPECT_TRUE(thumbnail->isHidden());
    EXPECT_TRUE(remove->isHidden());
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(text(textView(*panel)->frame()), "(0, 0, 298, 87)");
    expectMatchesReference(*panel, "edit-panel-picture-removed", 1);

    ASSERT_TRUE(ui::testing::tap(*add));
    panel->layoutIfNeeded();
    EXPECT_TRUE(panel->showImage);
    EXPECT_FALSE(thumbnail->isHidden());
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(text(textView(*panel)->frame()), "(0, 0, 223, 87)");

    // Without a picture, nothing to remove or add, in either orientation.
    auto plain = shown(content("没有图", false));
    EXPECT_FALSE(plain->hasImage);
    EXPECT_TRUE(find(*plain, { 405, 407, 408 })->isHidden());
    EXPECT_TRUE(find(*plain, { 405, 407, 416 })->isHidden());
    EXPECT_FALSE(button(*plain, { 405, 415 })->isEnabled());
    expectMatchesReference(*plain, "edit-panel-none", 1);
    ui::StatusBar::setOrientation(ui::InterfaceOrientation::LandscapeRight);
    auto lying = shown(content("没有图", false), cg::RectMake(0, 20, 480, 300));
    EXPECT_TRUE(find(*lying, { 405, 407, 408 })->isHidden());
    EXPECT_FALSE(button(*lying, { 405, 415 })->isEnabled());
    auto landscapePicture = shown(content("横屏带图的分享", true), cg::RectMake(0, 20, 480, 300));
    expectMatchesReference(*landscapePicture, "edit-panel-landscape", 1);
}

// On the real clock: the read runs on a global queue and answers on the main loop.
using EditPanelThumbnail = ShareTest;

TEST_F(EditPanelThumbnail, ReadsAThumbnailByAddress)
{
    // The server answers /p.png with a 20 by 30 PNG and every other path with a 404.
    auto png = cg::ImagePNGRepresentation(std::dynamic_pointer_cast<media::ImageObject>(stripes(20, 30))->image());
    std::string bytes(reinterpret_cast<const char*>(png->bytes()), png->length());
    diru::testing::LoopbackHTTPServer server([bytes](const diru::testing::LoopbackHTTPServer::Request& request) {
        if (request.target == "/p.png")
            return diru::testing::LoopbackHTTPServer::Reply { .headers = { { "Content-Type", "image/png" } }, .body = bytes };
        return diru::testing::LoopbackHTTPServer::Reply { .status = 404, .body = "no" };
    });
    auto good = VVSocialShareContent::shareContentWithDescription(std::string("d"), std::nullopt, std::nullopt);
    // No image object is given, only an address, so the panel must fetch the thumbnail itself.
    good->addImageWithImageSource(nullptr, server.url("/p.png"));
    auto bad = VVSocialShareContent::shareContentWithDescription(std::string("d"), std::nullopt, std::nullopt);
    bad->addImageWithImageSource(nullptr, server.url("/gone.png"));
    // Registration must come before the panels are made.
    VVSocialShareSDK::registerApiKey(std::string(ApiKey), AppPlatforms);
    auto withPicture = VVSocialShareEditView::initWithShareContent(good);
    auto without = VVSocialShareEditView::initWithShareContent(bad);
    auto thumbnail = std::dynamic_pointer_cast<ui::ImageView>(withPicture->viewWithTag(408));
    // Runs the main loop until the fetched image arrives, with a limit of 30.
    ASSERT_TRUE(ns::RunLoop::main()->runUntil([&] { return thumbnail->image() != nullptr; }, 30));
    EXPECT_EQ(thumbnail->image()->size(), (cg::Size { 20, 30 }));
    // An address that gives no picture leaves the thumbnail empty; the entry still counts.
    EXPECT_TRUE(without->hasImage);
    EXPECT_FALSE(std::dynamic_pointer_cast<ui::ImageView>(without->viewWithTag(408))->image());
}

TEST_F(EditPanel, ChecksBeforePublishingAndLocksWhilePublishing)
{
    // kkpipit gets a valid token so that selecting it later passes the platform check; the text is
    // empty.
    storeToken("kkpipit", 3600);
    auto panel = shown(content("", true));
    auto share = button(*panel, { 401, 404 });

    // No platform comes first, even with an empty text.
    ASSERT_TRUE(ui::testing::tap(*share));
    // Alerts are recorded as title and message joined by "|".
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "提示|请选择分享平台" });
    panel->selectedPlatforms.push_back("kkpipit");
    ASSERT_TRUE(ui::testing::tap(*share));
    EXPECT_EQ(takeAlerts(), std::vector<std::string> { "提示|请填写分享的内容" });
    EXPECT_TRUE(m_recorder->calls.empty());
    EXPECT_FALSE(panel->isShareing);
    // Answering the alert gives the key back to the panel's window.
    ASSERT_TRUE(ui::testing::tap(*share));
    EXPECT_FALSE(m_window->isKeyWindow());
    ASSERT_TRUE(ui::testing::pressAlertButton("确定"));
    EXPECT_TRUE(m_window->isKeyWindow());
    ui::testing::advanceClock(0.3); // the alert fades out; until it has, it takes the taps
    auto view = textView(*panel);

    // The limit is not checked here: a long text goes out whole.
    std::string long150(150, 'w');
    view->setText(long150);
    ASSERT_TRUE(ui::testing::tap(*share));
    EXPECT_EQ(m_recorder->calls, std::vector<std::string> { "share:" + long150 });
    // Publishing sets isShareing, locks the text box and disables the share button.
    EXPECT_TRUE(panel->isShareing);
    EXPECT_FALSE(view->isEditable());
    EXPECT_FALSE(share->isEnabled());

    // Publishing: toggles and the picture buttons are inert, "取消" still answers.
    ASSERT_TRUE(ui::testing::tap(*find(*panel, { 405, 411 })));
    ASSERT_TRUE(ui::testing::tap(*find(*panel, { 405, 407, 416 })));
    panel->layoutIfNeeded();
    EXPECT_TRUE(panel->showImage);
    // Cancel (403) still works while publishing, and its call follows the share call.
    ASSERT_TRUE(ui::testing::tap(*find(*panel, { 401, 403 })));
    EXPECT_EQ(m_recorder->calls, (std::vector<std::string> { "share:" + long150, "cancel" }));
}

} // namespace
} // namespace share::testing
