// media::MailComposeViewController: the device's mail composer, as a stand-in (this machine
// sends no mail).
//
// For: a screen that lets the user send an e-mail the application prepared (subject, the
// three recipient lists, a plain or HTML body, attachments), presented modally by the caller
// and telling its delegate how it ended: cancelled, saved as a draft, sent or failed.
// Not for: sending anything. Every composer that appears is recorded with what it was given
// and how it ended; tests answer for the user through the hooks (or tap Cancel and Send).
// Rules:
//  - Create, present and finish on the main thread. The content setters and the delegate may
//    be set from any thread (callers attach data they fetched off the main thread); a change
//    reaches the sheet on the main run loop.
//  - The delegate is not owned. It is told once, whatever asks a second time; dismissing the
//    composer is the delegate's job, as on the device.
//  - A composer is recorded when it first appears; its record gets the result when it finishes.
//  - canSendMail answers the test hook's setting, true until a test says otherwise.
//  - As on the phone, a mail goes nowhere without a recipient (To, Cc or Bcc): Send is greyed out
//    until one is given, and finishing as sent is refused (false; nothing recorded or told).
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/media/compose_view_controller.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media {

class MailComposeViewController;

enum class MailComposeResult { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

// The error a failed composer reports when nobody gave a more precise one.
inline constexpr const char* MailComposeErrorDomain = "MFMailComposeErrorDomain";
inline constexpr long MailComposeErrorCodeSendFailed = 1;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    virtual void didFinishWithResult(MailComposeViewController&, MailComposeResult, const std::shared_ptr<ns::Error>&) { }
};

struct MailAttachment {
    std::shared_ptr<ns::Data> data;
    std::string mimeType;
    std::string fileName;
};

// What one composer was given, and how it ended (nothing while it is still open).
struct ComposedMail {
    std::string subject;
    std::vector<std::string> toRecipients;
    std::vector<std::string> ccRecipients;
    std::vector<std::string> bccRecipients;
    std::string body;
    bool isHTML = false;
    std::vector<MailAttachment> attachments;
    std::optional<MailComposeResult> result;
    std::shared_ptr<ns::Error> error;
};

class MailComposeViewController final : public ComposeViewController {
public:
    static std::shared_ptr<MailComposeViewController> create();
    ~MailComposeViewController() override;
    std::string_view className() const override { return "MFMailComposeViewController"; }

    static bool canSendMail();

    void setSubject(std::string subject);
    void setToRecipients(std::vector<std::string> recipients);
    void setCcRecipients(std::vector<std::string> recipients);
    void setBccRecipients(std::vector<std::string> recipients);
    void setMessageBody(std::string body, bool isHTML);
    // Nil data is ignored.
    void addAttachmentData(std::shared_ptr<ns::Data> data, std::string mimeType, std::string fileName);
    // What the composer holds now.
    ComposedMail mail() const;

    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const;
    void setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate);

    // Ends composing as the user's choice would: records the result and tells the delegate.
    // A failure without an error gets MailComposeErrorCodeSendFailed. False when it had ended,
    // or when it is to be sent and has no recipient.
    bool finishWithResult(MailComposeResult result, std::shared_ptr<ns::Error> error = nullptr);

    void viewWillAppear(bool animated) override;
    bool hasRecipient() const override;

    // Test hooks. The front composer is the last one to appear that is still presented and has
    // not finished; nil when there is none.
    static void setCanSendMail(bool canSend);
    static std::shared_ptr<MailComposeViewController> frontComposer();
    // Finishes the front composer; false when there is none or it refuses (as finishWithResult).
    static bool finishFrontComposer(MailComposeResult result, std::shared_ptr<ns::Error> error = nullptr);
    // Every composer that appeared, oldest first.
    static std::vector<ComposedMail> composedMails();
    // Forgets the records and the composers seen; canSendMail answers true again.
    static void resetForTesting();

private:
    MailComposeViewController();
    void cancelTapped() override { finishWithResult(MailComposeResult::Cancelled); }
    void sendTapped() override { finishWithResult(MailComposeResult::Sent); }
    void refreshSheet() override;
    void recipientsTyped(std::vector<std::string> recipients) override;

    ComposedMail m_mail;
    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
};

} // namespace media
