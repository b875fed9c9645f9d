/*
 * Keeps the recipients and body of each text message composer in m_message under m_lock. Setters
 * store their change and then call contentChanged; refreshSheet copies the message out to redraw
 * the To row, the body and the Send button. A separate process-wide store holds the can-send flag
 * and the record of every message composer. viewWillAppear registers a composer once, and
 * finishWithResult writes its result there before the delegate hears of it.
 */
#include "platform/media/message_compose_view_controller.h"
#include "platform/ui/system_text.h"

#include "platform/media/compose_sheet.h"

namespace media {

namespace {

ComposeRecords<ComposedMessage>& messageRecords()
{
    // Never deleted, and kept apart from the mail store, so text and mail composers have separate
    // records and separate can-send flags.
    static auto* shared = new ComposeRecords<ComposedMessage>();
    return *shared;
}

} // namespace

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::create()
{
    auto composer = std::shared_ptr<MessageComposeViewController>(new MessageComposeViewController);
    // The title is set once at creation and, unlike the mail composer's, never follows the
    // content.
    composer->m_root->setTitle(ui::systemText("New Text Message"));
    composer->setUpSheet();
    return composer;
}

MessageComposeViewController::MessageComposeViewController() = default;

MessageComposeViewController::~MessageComposeViewController() = default;

bool MessageComposeViewController::canSendText()
{
    return messageRecords().canSend.load();
}

void MessageComposeViewController::setCanSendText(bool canSend)
{
    messageRecords().canSend.store(canSend);
}

std::vector<std::string> MessageComposeViewController::recipients() const
{
    // Accessors return copies taken under m_lock, so a caller keeps a stable value while other
    // threads change the composer.
    std::lock_guard guard(m_lock);
    return m_message.recipients;
}

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients)
{
    {
        std::lock_guard guard(m_lock);
        m_message.recipients = std::move(recipients);
    }
    // Called after the lock is released, because refreshSheet takes m_lock again through
    // message().
    contentChanged();
}

std::string MessageComposeViewController::body() const
{
    std::lock_guard guard(m_lock);
    return m_message.body;
}

void MessageComposeViewController::setBody(std::string body)
{
    {
        std::lock_guard guard(m_lock);
        m_message.body = std::move(body);
    }
    contentChanged();
}

ComposedMessage MessageComposeViewController::message() const
{
    std::lock_guard guard(m_lock);
    return m_message;
}

std::shared_ptr<MessageComposeViewControllerDelegate> MessageComposeViewController::messageComposeDelegate() const
{
    std::lock_guard guard(m_lock);
    return m_delegate.lock();
}

void MessageComposeViewController::setMessageComposeDelegate(std::weak_ptr<MessageComposeViewControllerDelegate> delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
}

void MessageComposeViewController::refreshSheet()
{
    auto message = this->message();
    std::string to;
    // Comma-separated with no leading separator: {"a", "b"} shows as "a, b", and no recipients
    // show as an empty row.
    for (auto& recipient : message.recipients)
        to += (to.empty() ? "" : ", ") + recipient;
    m_sheet->setContent({ { ui::systemText("To:"), to } }, message.body);
    updateSendButton();
}

void MessageComposeViewController::recipientsTyped(std::vector<std::string> recipients)
{
    // Stores typed recipients without contentChanged; hasRecipient reads them directly.
    std::lock_guard guard(m_lock);
    m_message.recipients = std::move(recipients);
}

bool MessageComposeViewController::hasRecipient() const
{
    std::lock_guard guard(m_lock);
    return anyRecipient(m_message.recipients);
}

void MessageComposeViewController::viewWillAppear(bool animated)
{
    NavigationController::viewWillAppear(animated);
    // m_record, passed by reference, is set by the first appearance, so later appearances skip
    // registering.
    if (!m_record)
        messageRecords().appeared(m_record, std::static_pointer_cast<ComposeViewController>(shared()), message());
}

bool MessageComposeViewController::finishWithResult(MessageComposeResult result)
{
    // Refused when the composer has already ended, or when sending with no usable recipient;
    // nothing is recorded or told then.
    if (isFinished() || (result == MessageComposeResult::Sent && !hasRecipient()))
        return false;
    if (!markFinished())
        return false;
    auto record = message();
    record.result = result;
    // The record gets its result before the delegate runs, so the delegate can already find it in
    // composedMessages.
    messageRecords().finished(m_record, std::move(record));
    // The delegate may dismiss and drop the composer: keep it alive through the call.
    auto keep = shared();
    if (auto delegate = messageComposeDelegate())
        delegate->didFinishWithResult(*this, result);
    return true;
}

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::frontComposer()
{
    // The cast holds because only message composers register in this store.
    return std::static_pointer_cast<MessageComposeViewController>(messageRecords().front());
}

bool MessageComposeViewController::finishFrontComposer(MessageComposeResult result)
{
    auto composer = frontComposer();
    // False when nothing is in front; otherwise the composer's own answer.
    return composer && composer->finishWithResult(result);
}

std::vector<ComposedMessage> MessageComposeViewController::composedMessages()
{
    return messageRecords().all();
}

void MessageComposeViewController::resetForTesting()
{
    messageRecords().reset();
}

} // namespace media
