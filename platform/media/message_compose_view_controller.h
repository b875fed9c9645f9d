// media::MessageComposeViewController: the device's text message (SMS) composer, as a stand-in
// (this machine sends no messages).
//
// For: a screen that lets the user send a text message the application prepared (recipients
// and body), presented modally by the caller and telling its delegate how it ended:
// cancelled, sent or failed.
// Not for: sending anything. Every composer that appears is recorded with what it was given
// and how it ended; tests answer for the user through the hooks (or tap Cancel and Send).
// Rules:
//  - Create, present and finish on the main thread; the content setters and the delegate may
//    be set from any thread (a change reaches the sheet on the main run loop).
//  - The delegate is not owned. It is told once, whatever asks a second time; dismissing the
//    composer is the delegate's job, as on the device.
//  - A composer is recorded when it first appears; its record gets the result when it finishes.
//  - canSendText answers the test hook's setting, true until a test says otherwise.
//  - As on the phone, a message goes nowhere without a recipient: Send is greyed out until one
//    is given, and finishing as sent is refused (false; nothing recorded or told).
#pragma once

#include "platform/media/compose_view_controller.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media {

class MessageComposeViewController;

enum class MessageComposeResult { Cancelled = 0, Sent = 1, Failed = 2 };

class MessageComposeViewControllerDelegate {
public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    virtual void didFinishWithResult(MessageComposeViewController&, MessageComposeResult) { }
};

// What one composer was given, and how it ended (nothing while it is still open).
struct ComposedMessage {
    std::vector<std::string> recipients;
    std::string body;
    std::optional<MessageComposeResult> result;
};

class MessageComposeViewController final : public ComposeViewController {
public:
    static std::shared_ptr<MessageComposeViewController> create();
    ~MessageComposeViewController() override;
    std::string_view className() const override { return "MFMessageComposeViewController"; }

    static bool canSendText();

    std::vector<std::string> recipients() const;
    void setRecipients(std::vector<std::string> recipients);
    std::string body() const;
    void setBody(std::string body);
    ComposedMessage message() const;

    std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const;
    void setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate);

    // Ends composing as the user's choice would: records the result and tells the delegate.
    // False when it had ended, or when it is to be sent and has no recipient.
    bool finishWithResult(MessageComposeResult result);

    void viewWillAppear(bool animated) override;
    bool hasRecipient() const override;

    // Test hooks. The front composer is the last one to appear that is still presented and has
    // not finished; nil when there is none.
    static void setCanSendText(bool canSend);
    static std::shared_ptr<MessageComposeViewController> frontComposer();
    // Finishes the front composer; false when there is none or it refuses (as finishWithResult).
    static bool finishFrontComposer(MessageComposeResult result);
    // Every composer that appeared, oldest first.
    static std::vector<ComposedMessage> composedMessages();
    // Forgets the records and the composers seen; canSendText answers true again.
    static void resetForTesting();

private:
    MessageComposeViewController();
    void cancelTapped() override { finishWithResult(MessageComposeResult::Cancelled); }
    void sendTapped() override { finishWithResult(MessageComposeResult::Sent); }
    void refreshSheet() override;
    void recipientsTyped(std::vector<std::string> recipients) override;

    ComposedMessage m_message;
    std::weak_ptr<MessageComposeViewControllerDelegate> m_delegate;
};

} // namespace media
