/*
 * Keeps the mail each composer is given in m_mail under m_lock. Each setter stores its change
 * first and then calls contentChanged; refreshSheet copies the mail out and redraws the rows, the
 * body, the footnotes, the title and the Send button. One process-wide ComposeRecords store holds
 * the can-send flag, every composer that appeared and how each one ended. viewWillAppear registers
 * a composer once, and finishWithResult writes the result there before the delegate is told. The
 * static hooks read and drive that same store.
 */
#include "platform/media/mail_compose_view_controller.h"
#include "platform/ui/system_text.h"

#include "platform/foundation/format.h"
#include "platform/media/compose_sheet.h"

namespace media {

namespace {

// Allocated once and never deleted, so the store outlives every composer and stays usable while
// other statics are being destroyed.
ComposeRecords<ComposedMail>& records()
{
    static auto* shared = new ComposeRecords<ComposedMail>();
    return *shared;
}

// Joins with a comma and a space and adds no leading separator: {"a", "b"} gives "a, b", and an
// empty list gives an empty string.
std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

// Below 1024 bytes the exact count is shown; above that, kilobytes rounded up, so 1024 gives "1
// KB" and 1025 gives "2 KB".
std::string sizeText(size_t bytes)
{
    if (bytes < 1024)
        return ns::format("%lu B", static_cast<unsigned long>(bytes));
    return ns::format("%lu KB", static_cast<unsigned long>((bytes + 1023) / 1024));
}

} // namespace

std::shared_ptr<MailComposeViewController> MailComposeViewController::create()
{
    // The constructor is private, so create is the only way to get a composer, and each one comes
    // back with its sheet already set up.
    auto composer = std::shared_ptr<MailComposeViewController>(new MailComposeViewController);
    composer->setUpSheet();
    return composer;
}

MailComposeViewController::MailComposeViewController() = default;

MailComposeViewController::~MailComposeViewController() = default;

bool MailComposeViewController::canSendMail()
{
    return records().canSend.load();
}

void MailComposeViewController::setCanSendMail(bool canSend)
{
    records().canSend.store(canSend);
}

// Each setter changes m_mail in its own scope and releases m_lock before contentChanged, because
// refreshSheet takes the same non-recursive mutex again through mail().
void MailComposeViewController::setSubject(std::string subject)
{
    {
        std::lock_guard guard(m_lock);
        m_mail.subject = std::move(subject);
    }
    contentChanged();
}

void MailComposeViewController::setToRecipients(std::vector<std::string> recipients)
{
    {
        std::lock_guard guard(m_lock);
        m_mail.toRecipients = std::move(recipients);
    }
    contentChanged();
}

void MailComposeViewController::setCcRecipients(std::vector<std::string> recipients)
{
    {
        std::lock_guard guard(m_lock);
        m_mail.ccRecipients = std::move(recipients);
    }
    contentChanged();
}

void MailComposeViewController::setBccRecipients(std::vector<std::string> recipients)
{
    {
        std::lock_guard guard(m_lock);
        m_mail.bccRecipients = std::move(recipients);
    }
    contentChanged();
}

void MailComposeViewController::setMessageBody(std::string body, bool isHTML)
{
    {
        std::lock_guard guard(m_lock);
        m_mail.body = std::move(body);
        m_mail.isHTML = isHTML;
    }
    contentChanged();
}

void MailComposeViewController::addAttachmentData(std::shared_ptr<ns::Data> data, std::string mimeType, std::string fileName)
{
    // Null data is dropped before locking, so every stored attachment has data and refreshSheet
    // can read its length without a check.
    if (!data)
        return;
    {
        std::lock_guard guard(m_lock);
        m_mail.attachments.push_back({ std::move(data), std::move(mimeType), std::move(fileName) });
    }
    contentChanged();
}

ComposedMail MailComposeViewController::mail() const
{
    std::lock_guard guard(m_lock);
    // Returns a copy taken under the lock, so a caller on another thread gets one consistent mail
    // while setters keep running.
    return m_mail;
}

std::shared_ptr<MailComposeViewControllerDelegate> MailComposeViewController::mailComposeDelegate() const
{
    std::lock_guard guard(m_lock);
    // Null once the delegate has been destroyed, since only a weak reference is kept.
    return m_delegate.lock();
}

void MailComposeViewController::setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
}

void MailComposeViewController::refreshSheet()
{
    auto mail = this->mail();
    std::vector<ComposeSheet::Row> rows { { ui::systemText("To:"), joined(mail.toRecipients) } };
    // Cc and Bcc share one row, Cc names first, and the row is left out when both lists are empty.
    if (!mail.ccRecipients.empty() || !mail.bccRecipients.empty()) {
        auto copies = mail.ccRecipients;
        copies.insert(copies.end(), mail.bccRecipients.begin(), mail.bccRecipients.end());
        rows.push_back({ ui::systemText("Cc/Bcc:"), joined(copies) });
    }
    rows.push_back({ ui::systemText("Subject:"), mail.subject });
    std::vector<std::string> footnotes;
    for (auto& attachment : mail.attachments)
        footnotes.push_back(ns::format("%s %s (%s, %s)", ui::systemText("Attachment:").c_str(), attachment.fileName.c_str(), attachment.mimeType.c_str(),
            sizeText(attachment.data->length()).c_str()));
    // An HTML body is shown as its plain text; a plain body is shown as it is.
    m_sheet->setContent(std::move(rows), mail.isHTML ? ComposeSheet::plainTextOfHTML(mail.body) : mail.body, std::move(footnotes));
    // An empty subject titles the window "New Message".
    m_root->setTitle(mail.subject.empty() ? ui::systemText("New Message") : mail.subject);
    updateSendButton();
}

// Stores the typed To list directly, without contentChanged, so hasRecipient and the Send button
// work from what the user entered.
void MailComposeViewController::recipientsTyped(std::vector<std::string> recipients)
{
    std::lock_guard guard(m_lock);
    m_mail.toRecipients = std::move(recipients);
}

bool MailComposeViewController::hasRecipient() const
{
    std::lock_guard guard(m_lock);
    return anyRecipient(m_mail.toRecipients) || anyRecipient(m_mail.ccRecipients) || anyRecipient(m_mail.bccRecipients);
}

void MailComposeViewController::viewWillAppear(bool animated)
{
    NavigationController::viewWillAppear(animated);
    // m_record is passed to appeared by reference; once it is set, later appearances register
    // nothing, so each composer is recorded once with what it held when first shown.
    if (!m_record)
        records().appeared(m_record, std::static_pointer_cast<ComposeViewController>(shared()), mail());
}

bool MailComposeViewController::finishWithResult(MailComposeResult result, std::shared_ptr<ns::Error> error)
{
    // A composer that has already ended, or a send with no recipient in any list, is refused
    // before anything is recorded or told.
    if (isFinished() || (result == MailComposeResult::Sent && !hasRecipient()))
        return false;
    // markFinished is a second gate: when it answers false, this call neither records nor
    // notifies.
    if (!markFinished())
        return false;
    // A failure with no error gets the send-failed error, so every Failed record and delegate call
    // carries one.
    if (result == MailComposeResult::Failed && !error)
        error = ns::Error::withDescription(MailComposeErrorDomain, MailComposeErrorCodeSendFailed, "The message could not be sent.");
    // Attachments added after it appeared belong to what was sent.
    auto record = mail();
    record.result = result;
    record.error = error;
    // The record is finished before the delegate runs, so a delegate that reads composedMails
    // already sees this result.
    records().finished(m_record, std::move(record));
    // The delegate may dismiss and drop the composer: keep it alive through the call.
    auto keep = shared();
    if (auto delegate = mailComposeDelegate())
        delegate->didFinishWithResult(*this, result, error);
    return true;
}

std::shared_ptr<MailComposeViewController> MailComposeViewController::frontComposer()
{
    // The cast holds because this file's store only ever receives mail composers from
    // viewWillAppear.
    return std::static_pointer_cast<MailComposeViewController>(records().front());
}

bool MailComposeViewController::finishFrontComposer(MailComposeResult result, std::shared_ptr<ns::Error> error)
{
    auto composer = frontComposer();
    // False when no composer is in front; otherwise whatever finishWithResult answers.
    return composer && composer->finishWithResult(result, std::move(error));
}

std::vector<ComposedMail> MailComposeViewController::composedMails()
{
    return records().all();
}

void MailComposeViewController::resetForTesting()
{
    // Acts on the shared store, so it affects every mail composer in the process at once.
    records().reset();
}

} // namespace media
