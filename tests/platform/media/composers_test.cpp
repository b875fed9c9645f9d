// The mail and message composers as a screen uses them: presented modally, answered through
// the test hooks (or the bar buttons), dismissed by the delegate, and recorded.
#include "platform/foundation/data.h"
#include "platform/foundation/device_record.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/compose_sheet.h"
#include "platform/media/mail_compose_view_controller.h"
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/label.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/testing/typing.h"
#include "platform/ui/text_field.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

namespace media {
// Google Test finds this printer through argument-dependent lookup only because it sits in the
// enum's own namespace. Failure messages then show the result as its number, for example "result
// 1", rather than as raw bytes.
void PrintTo(MessageComposeResult result, std::ostream* os)
{
    *os << "result " << static_cast<int>(result);
}
} // namespace media

namespace {

using namespace media;

// A screen that presents composers and dismisses them when they finish, as the system's do.
class Presenter : public ui::ViewController, public MailComposeViewControllerDelegate, public MessageComposeViewControllerDelegate {
public:
    // Returns a shared pointer because the tests hand the same object out as both a mail and a
    // message delegate through std::static_pointer_cast.
    static std::shared_ptr<Presenter> make() { return std::shared_ptr<Presenter>(new Presenter); }

    // Records the answer before dismissing. The dismissal is animated, so the composer leaves the
    // navigation controller only after the test clock passes modalTransitionDuration.
    void didFinishWithResult(MailComposeViewController&, MailComposeResult result, const std::shared_ptr<ns::Error>& error) override
    {
        mailResult = result;
        mailError = error;
        dismissModalViewControllerAnimated(true);
    }
    void didFinishWithResult(MessageComposeViewController&, MessageComposeResult result) override
    {
        messageResult = result;
        dismissModalViewControllerAnimated(true);
    }

    // An empty optional means the delegate has not been told yet. Tests reset these between rounds
    // so that a later answer is not mistaken for an earlier one.
    std::optional<MailComposeResult> mailResult;
    std::shared_ptr<ns::Error> mailError;
    std::optional<MessageComposeResult> messageResult;
};

// Clears the composers' shared static state before and after each test, so one test's front
// composer and can-send switches do not reach the next. Each test then mounts a navigation
// controller rooted at the presenter in a visible key window, so that presented composers are in
// the view tree the finder functions search.
class ComposersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MailComposeViewController::resetForTesting();
        MessageComposeViewController::resetForTesting();
        m_window = ui::Window::create();
        m_window->makeKeyAndVisible();
        m_presenter = Presenter::make();
        m_presenter->setTitle("Courier");
        m_navigation = ui::NavigationController::createWithRootViewController(m_presenter);
        m_window->addSubview(m_navigation->view());
    }
    void TearDown() override
    {
        MailComposeViewController::resetForTesting();
        MessageComposeViewController::resetForTesting();
    }

    // Presents one fully filled mail composer and advances the clock past the transition, so it is
    // on screen when returned. A composer presented earlier must already be dismissed, which is
    // why callers advance the clock after each answer.
    std::shared_ptr<MailComposeViewController> presentedMail()
    {
        auto composer = MailComposeViewController::create();
        composer->setSubject("Shipment 1Z999");
        composer->setToRecipients({ "service@example.com" });
        composer->setCcRecipients({ "copy@example.com" });
        composer->setBccRecipients({ "hidden@example.com" });
        // The true flag marks the body as HTML. The sheet later shows it as "Where is my
        // parcel?\nThanks & regards": the b tags are dropped, br becomes a newline and &amp;
        // becomes &.
        composer->setMessageBody("Where is <b>my parcel</b>?<br>Thanks &amp; regards", true);
        // 3000 bytes are what the attachment row reports as "3 KB".
        composer->addAttachmentData(ns::Data::create(std::vector<uint8_t>(3000, 7)), "image/jpeg", "share.jpg");
        composer->setMailComposeDelegate(std::static_pointer_cast<MailComposeViewControllerDelegate>(m_presenter));
        m_presenter->presentModalViewController(composer, true);
        ui::testing::advanceClock(ui::ViewController::modalTransitionDuration + 0.01);
        return composer;
    }

    // Declared first, so it is constructed before the window and controllers and destroyed after
    // them, because members are destroyed in reverse order.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<Presenter> m_presenter;
    std::shared_ptr<ui::NavigationController> m_navigation;
};

// One row of the mail result table. When expectedCode is empty, the delegate must get no error.
// For Failed without a given error, the composer supplies its own error with
// MailComposeErrorCodeSendFailed. With a given error, the hook's code 42 passes through.
struct MailCase {
    MailComposeResult result;
    // The error the hook passes, if any, and the domain and code the delegate then sees.
    bool givesError;
    std::optional<long> expectedCode;
};

// Lets Google Test describe the parameter in failure output, adding " with an error" for the row
// that passes one.
void PrintTo(const MailCase& c, std::ostream* os)
{
    *os << "result " << static_cast<int>(c.result) << (c.givesError ? " with an error" : "");
}

// Indexes the table by the enum's integer value, so it relies on Cancelled, Saved, Sent and Failed
// being 0 to 3 in that order. The two Failed rows still get distinct test names: Failed and
// FailedWithError.
std::string mailCaseName(const ::testing::TestParamInfo<MailCase>& info)
{
    static const char* names[] = { "Cancelled", "Saved", "Sent", "Failed" };
    return std::string(names[static_cast<int>(info.param.result)]) + (info.param.givesError ? "WithError" : "");
}

class MailResults : public ComposersTest, public ::testing::WithParamInterface<MailCase> { };

TEST_P(MailResults, hookFinishesTheFrontComposerAndTheDelegateDismissesIt)
{
    auto [result, givesError, expectedCode] = GetParam();
    auto composer = presentedMail();
    // While presented, the composer is both the hook's front composer and the navigation
    // controller's modal controller.
    EXPECT_EQ(MailComposeViewController::frontComposer(), composer);
    EXPECT_EQ(m_navigation->modalViewController(), composer);

    auto given = givesError ? ns::Error::withDescription("SMTP", 42, "refused") : nullptr;
    // The hook returns true only when it found a front composer to finish. Every later check
    // depends on that, hence ASSERT.
    ASSERT_TRUE(MailComposeViewController::finishFrontComposer(result, given));
    ASSERT_EQ(m_presenter->mailResult, result);
    if (expectedCode) {
        ASSERT_TRUE(m_presenter->mailError);
        EXPECT_EQ(m_presenter->mailError->code(), *expectedCode);
        // A given error keeps its own "SMTP" domain. An error the composer made itself lies in
        // MailComposeErrorDomain.
        EXPECT_EQ(m_presenter->mailError->domain(), givesError ? "SMTP" : MailComposeErrorDomain);
    } else {
        EXPECT_EQ(m_presenter->mailError, nullptr);
    }
    // Only after the dismissal transition has run is the composer fully detached: no modal
    // controller, no presenter, and no superview.
    ui::testing::advanceClock(ui::ViewController::modalTransitionDuration + 0.01);
    EXPECT_EQ(m_navigation->modalViewController(), nullptr);
    EXPECT_EQ(composer->presentingViewController(), nullptr);
    EXPECT_EQ(composer->view()->superview(), nullptr);

    // Exactly one record per presented composer. It holds everything the composer was given, plus
    // its result.
    auto mails = MailComposeViewController::composedMails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].subject, "Shipment 1Z999");
    EXPECT_EQ(mails[0].toRecipients, std::vector<std::string> { "service@example.com" });
    EXPECT_EQ(mails[0].ccRecipients, std::vector<std::string> { "copy@example.com" });
    EXPECT_EQ(mails[0].bccRecipients, std::vector<std::string> { "hidden@example.com" });
    EXPECT_TRUE(mails[0].isHTML);
    ASSERT_EQ(mails[0].attachments.size(), 1u);
    EXPECT_EQ(mails[0].attachments[0].mimeType, "image/jpeg");
    EXPECT_EQ(mails[0].attachments[0].fileName, "share.jpg");
    EXPECT_EQ(mails[0].attachments[0].data->length(), 3000u);
    EXPECT_EQ(mails[0].result, result);
    // Compares pointers, so the record holds the very error object the delegate received.
    EXPECT_EQ(mails[0].error, m_presenter->mailError);

    // Told once: neither the hook nor the composer answers again.
    m_presenter->mailResult.reset();
    // Once finished, the composer is no longer at the front, and asking it directly fails too. The
    // reset mailResult staying empty shows the delegate was not called a second time.
    EXPECT_FALSE(MailComposeViewController::finishFrontComposer(MailComposeResult::Sent));
    EXPECT_FALSE(composer->finishWithResult(MailComposeResult::Sent));
    EXPECT_FALSE(m_presenter->mailResult);
}

// Five rows: the three plain results, and Failed both without and with an error.
INSTANTIATE_TEST_SUITE_P(All, MailResults,
    ::testing::Values(MailCase { MailComposeResult::Cancelled, false, std::nullopt },
        MailCase { MailComposeResult::Saved, false, std::nullopt },
        MailCase { MailComposeResult::Sent, false, std::nullopt },
        MailCase { MailComposeResult::Failed, false, MailComposeErrorCodeSendFailed },
        MailCase { MailComposeResult::Failed, true, 42 }),
    mailCaseName);

// Runs the same presentation once per device language and checks the localized labels alongside
// the unlocalized contents.
TEST_F(ComposersTest, mailSheetShowsWhatItWasGivenInTheDeviceLanguage)
{
    struct Case {
        const char* language;
        std::vector<const char*> texts;
        const char* send;
        const char* cancel;
    };
    const Case cases[] = {
        { "zh-Hans", { "收件人:", "抄送/密送:", "主题:", "附件: share.jpg (image/jpeg, 3 KB)" }, "发送", "取消" },
        { "en", { "To:", "Cc/Bcc:", "Subject:", "Attachment: share.jpg (image/jpeg, 3 KB)" }, "Send", "Cancel" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        // Set before presentedMail, so the new composer takes its labels from this language.
        ns::DeviceRecord::current().setLanguage(c.language);
        auto composer = presentedMail();
        for (auto text : c.texts)
            EXPECT_TRUE(ui::testing::findViewWithText(text)) << text;
        // Cc and Bcc share one row, joined with ", ".
        for (auto text : { "service@example.com", "copy@example.com, hidden@example.com", "Shipment 1Z999" })
            EXPECT_TRUE(ui::testing::findViewWithText(text)) << text;
        auto sheet = ui::testing::findViewsOfType<ComposeSheet>();
        // Exactly one sheet must exist. That holds only because each round cancels and waits out
        // the previous composer below.
        ASSERT_EQ(sheet.size(), 1u);
        EXPECT_EQ(sheet[0]->body(), "Where is my parcel?\nThanks & regards") << "the HTML body is shown as text";
        EXPECT_EQ(composer->navigationBar()->topItem()->title(), "Shipment 1Z999");
        auto items = composer->viewControllers()[0]->navigationItem();
        EXPECT_EQ(items->rightBarButtonItem()->title(), c.send);
        EXPECT_EQ(items->leftBarButtonItem()->title(), c.cancel);
        // Cancelling removes this round's composer before the next language presents another.
        ASSERT_TRUE(ui::testing::tap(*items->leftBarButtonItem()->view()));
        ui::testing::advanceClock(0.31);
    }
    // Restores zh-Hans, the language other tests expect, for example the "发送" title checked in
    // barButtonsAnswerAsThePersonChose.
    ns::DeviceRecord::current().setLanguage("zh-Hans");
}

TEST_F(ComposersTest, barButtonsAnswerAsThePersonChose)
{
    auto composer = presentedMail();
    auto send = composer->viewControllers()[0]->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(send && send->view());
    // Expects the zh-Hans title, which depends on the device language being left at zh-Hans.
    EXPECT_EQ(send->title(), "发送");
    EXPECT_TRUE(ui::testing::tap(*send->view()));
    EXPECT_EQ(m_presenter->mailResult, MailComposeResult::Sent);
    // Waits for the sent composer's dismissal before a second one is presented over the same
    // screen.
    ui::testing::advanceClock(0.31);

    auto second = presentedMail();
    auto cancel = second->viewControllers()[0]->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(cancel && cancel->view());
    EXPECT_TRUE(ui::testing::tap(*cancel->view()));
    EXPECT_EQ(m_presenter->mailResult, MailComposeResult::Cancelled);
    // Both composers, the sent one and the cancelled one, leave a record.
    ASSERT_EQ(MailComposeViewController::composedMails().size(), 2u);
}

// As on the phone, a composer without a recipient cannot send: Send stays greyed out, and neither
// a tap on it nor the hook ends the composer as sent. Once a recipient is given, Send sends.
TEST_F(ComposersTest, nothingIsSentWithoutARecipient)
{
    // Holds one entry per composer kind, so a single loop can run the same checks against mail and
    // text. The told function widens either result enum to an int so both can be compared the same
    // way.
    struct Case {
        const char* what;
        std::function<std::shared_ptr<ComposeViewController>(const std::vector<std::string>&)> present;
        std::function<void(ComposeViewController&, std::vector<std::string>)> giveRecipients;
        std::function<bool()> finishAsSent;
        std::function<std::optional<int>()> told;
        // Whom the last record was sent to (the typed or given recipients).
        std::function<std::vector<std::string>()> recorded;
    } cases[] = {
        { "mail",
            [this](const std::vector<std::string>& to) {
                auto composer = MailComposeViewController::create();
                composer->setSubject("App分享");
                composer->setToRecipients(to);
                composer->setMessageBody("Track it", false);
                composer->setMailComposeDelegate(std::static_pointer_cast<MailComposeViewControllerDelegate>(m_presenter));
                m_presenter->presentModalViewController(composer, true);
                return composer;
            },
            [](ComposeViewController& c, std::vector<std::string> to) { static_cast<MailComposeViewController&>(c).setBccRecipients(std::move(to)); },
            [] { return MailComposeViewController::finishFrontComposer(MailComposeResult::Sent); },
            [this]() -> std::optional<int> { return m_presenter->mailResult ? std::optional<int>(int(*m_presenter->mailResult)) : std::nullopt; },
            [] {
                // The record may still hold the blank entries the composer was created with. Only
                // entries with a non-space character count, and for mail both To and Bcc are
                // searched because recipients are given through Bcc.
                auto mail = MailComposeViewController::composedMails().back();
                std::vector<std::string> named;
                for (const auto& list : { mail.toRecipients, mail.bccRecipients })
                    for (const auto& entry : list)
                        if (entry.find_first_not_of(' ') != std::string::npos)
                            named.push_back(entry);
                return named;
            } },
        { "text message",
            [this](const std::vector<std::string>& to) {
                auto composer = MessageComposeViewController::create();
                composer->setRecipients(to);
                composer->setBody("Track it");
                composer->setMessageComposeDelegate(std::static_pointer_cast<MessageComposeViewControllerDelegate>(m_presenter));
                m_presenter->presentModalViewController(composer, true);
                return composer;
            },
            [](ComposeViewController& c, std::vector<std::string> to) { static_cast<MessageComposeViewController&>(c).setRecipients(std::move(to)); },
            [] { return MessageComposeViewController::finishFrontComposer(MessageComposeResult::Sent); },
            [this]() -> std::optional<int> { return m_presenter->messageResult ? std::optional<int>(int(*m_presenter->messageResult)) : std::nullopt; },
            [] {
                std::vector<std::string> named;
                auto messages = MessageComposeViewController::composedMessages();
                for (const auto& entry : messages.back().recipients)
                    if (entry.find_first_not_of(' ') != std::string::npos)
                        named.push_back(entry);
                return named;
            } },
    };
    for (const auto& c : cases) {
        // Two kinds of "nobody": an empty list, and a list holding an empty string and two spaces.
        for (const auto& none : { std::vector<std::string> {}, std::vector<std::string> { "", "  " } }) {
            SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(none.size()) + " blank recipients");
            // Both results are cleared because each round checks that the delegate heard nothing
            // before Send is finally tapped.
            m_presenter->mailResult.reset();
            m_presenter->messageResult.reset();
            auto composer = c.present(none);
            ui::testing::advanceClock(ui::ViewController::modalTransitionDuration + 0.01);
            auto send = composer->viewControllers()[0]->navigationItem()->rightBarButtonItem();
            ASSERT_TRUE(send && send->view());
            EXPECT_FALSE(send->isEnabled()) << "Send waits for a recipient";
            // The tap on the disabled button is made without checking its return value. Only its
            // lack of effect is checked below.
            ui::testing::tap(*send->view());
            EXPECT_FALSE(c.finishAsSent()) << "the hook cannot send it either";
            EXPECT_FALSE(c.told()) << "the delegate heard of a sending";
            EXPECT_FALSE(composer->isFinished());

            if (none.empty()) {
                // The person types into "To:"; a blank entry and separators alone give nobody.
                auto fields = ui::testing::findViewsOfType<ui::TextField>(composer->view().get());
                ASSERT_EQ(fields.size(), 1u);
                // Only separators and a space: the recipient list stays empty, so Send stays
                // disabled.
                ASSERT_TRUE(ui::testing::type(*fields[0], " ; ,"));
                EXPECT_FALSE(send->isEnabled());
                // This type call names no field and carries on typing, after the separators, the
                // first real address.
                ASSERT_TRUE(ui::testing::type(" friend@example.com"));
            } else {
                // The blank-list composers get their recipient from code instead. Mail sets it as
                // Bcc, so any address list enables Send.
                c.giveRecipients(*composer, { "friend@example.com" });
            }
            EXPECT_TRUE(send->isEnabled());
            composer->navigationBar()->layoutIfNeeded(); // the bar's buttons as the next frame draws them
            EXPECT_TRUE(ui::testing::tap(*send->view()));
            // The expected value is the Sent value of each enum, going by the order in the two
            // name tables. Mail Sent is 2 (1 + 1), and text Sent is 1 (1 + 0).
            EXPECT_EQ(c.told(), 1 + (std::string(c.what) == "mail")) << "sent";
            EXPECT_EQ(c.recorded(), std::vector<std::string> { "friend@example.com" });
            // Lets the dismissal finish so the next round presents into an empty modal slot.
            ui::testing::advanceClock(ui::ViewController::modalTransitionDuration + 0.01);
        }
    }
}

TEST_F(ComposersTest, attachmentAddedOffTheMainThreadReachesTheSheetAndTheRecord)
{
    auto composer = presentedMail();
    // Adds a second attachment from another thread while the composer is on screen.
    std::thread worker([composer] {
        composer->addAttachmentData(ns::Data::create(std::vector<uint8_t>(10, 1)), "text/plain", "note.txt");
    });
    // After join, the call has returned, but the new row reaches the sheet only through the main
    // run loop. runUntil pumps that loop until the row appears or the limit of 5 passes.
    worker.join();
    ASSERT_TRUE(ns::RunLoop::main()->runUntil(
        [] { return ui::testing::findViewWithText("附件: note.txt (text/plain, 10 B)") != nullptr; }, 5));
    ASSERT_TRUE(MailComposeViewController::finishFrontComposer(MailComposeResult::Sent));
    // Two attachments: share.jpg from presentedMail and note.txt from the worker.
    EXPECT_EQ(MailComposeViewController::composedMails().at(0).attachments.size(), 2u);
}

TEST_F(ComposersTest, hooksFindNothingWithoutAPresentedComposer)
{
    EXPECT_FALSE(MailComposeViewController::finishFrontComposer(MailComposeResult::Sent));
    EXPECT_FALSE(MessageComposeViewController::finishFrontComposer(MessageComposeResult::Sent));
    // Created but never presented, so it is neither the front composer nor recorded.
    auto unshown = MailComposeViewController::create();
    EXPECT_EQ(MailComposeViewController::frontComposer(), nullptr);
    EXPECT_TRUE(MailComposeViewController::composedMails().empty()) << "recorded only when it appears";
}

TEST_F(ComposersTest, canSendSwitches)
{
    // Holds plain function pointers to each kind's static can-send getter, setter and reset, so
    // one loop checks that both switches default to true, can be turned off, and come back on with
    // reset.
    struct Switch {
        bool (*can)();
        void (*set)(bool);
        void (*reset)();
    };
    for (auto s : { Switch { MailComposeViewController::canSendMail, MailComposeViewController::setCanSendMail,
                        MailComposeViewController::resetForTesting },
             Switch { MessageComposeViewController::canSendText, MessageComposeViewController::setCanSendText,
                 MessageComposeViewController::resetForTesting } }) {
        EXPECT_TRUE(s.can()) << "a phone that can send, by default";
        s.set(false);
        EXPECT_FALSE(s.can());
        s.reset();
        EXPECT_TRUE(s.can());
    }
}

// Indexes by the enum's integer value, relying on Cancelled, Sent and Failed being 0, 1 and 2.
std::string messageCaseName(const ::testing::TestParamInfo<MessageComposeResult>& info)
{
    static const char* names[] = { "Cancelled", "Sent", "Failed" };
    return names[static_cast<int>(info.param)];
}

class MessageResults : public ComposersTest, public ::testing::WithParamInterface<MessageComposeResult> { };

TEST_P(MessageResults, hookFinishesTheFrontComposerAndTheDelegateDismissesIt)
{
    auto composer = MessageComposeViewController::create();
    composer->setRecipients({ "10086", "13800138000" });
    composer->setBody("Track it: http://example.com/t/1");
    composer->setMessageComposeDelegate(std::static_pointer_cast<MessageComposeViewControllerDelegate>(m_presenter));
    m_presenter->presentModalViewController(composer, true);
    // 0.31 is the wait the other tests use for a modal transition to complete.
    ui::testing::advanceClock(0.31);
    // Several text recipients are shown joined with ", ".
    EXPECT_TRUE(ui::testing::findViewWithText("10086, 13800138000"));
    auto sheet = ui::testing::findViewsOfType<ComposeSheet>();
    ASSERT_EQ(sheet.size(), 1u);
    EXPECT_EQ(sheet[0]->body(), "Track it: http://example.com/t/1");

    ASSERT_TRUE(MessageComposeViewController::finishFrontComposer(GetParam()));
    EXPECT_EQ(m_presenter->messageResult, GetParam());
    ui::testing::advanceClock(0.31);
    EXPECT_EQ(m_navigation->modalViewController(), nullptr);
    // After the answer and the dismissal, no front composer remains for the hook to finish.
    EXPECT_FALSE(MessageComposeViewController::finishFrontComposer(MessageComposeResult::Sent));

    auto messages = MessageComposeViewController::composedMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].recipients, (std::vector<std::string> { "10086", "13800138000" }));
    EXPECT_EQ(messages[0].body, "Track it: http://example.com/t/1");
    EXPECT_EQ(messages[0].result, GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, MessageResults,
    ::testing::Values(MessageComposeResult::Cancelled, MessageComposeResult::Sent, MessageComposeResult::Failed),
    messageCaseName);

// HTML-to-text conversion cases. Paragraphs become line breaks with none added at the ends. Tags
// match in any case, as with BR/. The listed entities decode and &nbsp; becomes a plain space. An
// unknown entity stays as written. An unterminated tag at the end is dropped with everything after
// it.
TEST(ComposeSheetText, htmlBodiesReadAsText)
{
    struct Case {
        const char* html;
        const char* text;
    } cases[] = {
        { "plain", "plain" },
        { "<p>one</p><p>two</p>", "one\ntwo" },
        { "a<BR/>b &lt;c&gt; &quot;d&quot; &#39;e&#39;&nbsp;f", "a\nb <c> \"d\" 'e' f" },
        { "unknown &copy; entity", "unknown &copy; entity" },
        { "cut <b", "cut " },
    };
    for (auto& c : cases)
        EXPECT_EQ(ComposeSheet::plainTextOfHTML(c.html), c.text) << c.html;
}

// The parameter is the rendering scale, 1 or 2.
class ComposerPicture : public ComposersTest, public ::testing::WithParamInterface<int> { };

// The mail composer over the screen that presented it: bar, address rows, body, attachment.
TEST_P(ComposerPicture, mailComposer)
{
    ui::testing::setPictureFolders(MEDIA_REFERENCES_DIR, MEDIA_RENDERED_DIR);
    presentedMail();
    // Compares the whole window, with the composer over the presenting screen, against the
    // "mail_composer" reference at the given scale.
    ui::testing::expectMatchesReference(*m_window, "mail_composer", GetParam());
}

INSTANTIATE_TEST_SUITE_P(Scales, ComposerPicture, ::testing::Values(1, 2));

} // namespace
