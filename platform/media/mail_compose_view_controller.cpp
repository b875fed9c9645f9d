#include "platform/media/mail_compose_view_controller.h"

#include "platform/foundation/format.h"
#include "platform/foundation/run_loop.h"
#include "platform/media/compose_sheet.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/screen.h"

#include <algorithm>
#include <atomic>

namespace media {

namespace {

struct Records {
    std::mutex lock;
    std::vector<ComposedMail> mails;
    unsigned long generation = 0;
    // Main thread only: the composers that appeared, oldest first.
    std::vector<std::weak_ptr<MailComposeViewController>> shown;
};

Records& records()
{
    static auto* shared = new Records();
    return *shared;
}

std::atomic<bool> s_can_send { true };

std::string joined(const std::vector<std::string>& items)
{
    std::string text;
    for (auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string sizeText(size_t bytes)
{
    if (bytes < 1024)
        return ns::format("%lu B", static_cast<unsigned long>(bytes));
    return ns::format("%lu KB", static_cast<unsigned long>((bytes + 1023) / 1024));
}

} // namespace

std::shared_ptr<MailComposeViewController> MailComposeViewController::create()
{
    auto composer = std::shared_ptr<MailComposeViewController>(new MailComposeViewController);
    std::weak_ptr<MailComposeViewController> weak = composer;
    auto cancel = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, composer.get(),
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->finishWithResult(MailComposeResult::Cancelled);
        });
    auto send = ui::BarButtonItem::createWithTitle("Send", ui::BarButtonItemStyle::Done, composer.get(),
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->finishWithResult(MailComposeResult::Sent);
        });
    composer->m_root->navigationItem()->setLeftBarButtonItem(cancel);
    composer->m_root->navigationItem()->setRightBarButtonItem(send);
    composer->setViewControllers({ composer->m_root });
    composer->refreshSheet();
    return composer;
}

MailComposeViewController::MailComposeViewController()
    : m_root(ui::ViewController::create())
    , m_sheet(ComposeSheet::create(ui::Screen::mainScreen().applicationFrame()))
{
    m_root->setView(m_sheet);
}

MailComposeViewController::~MailComposeViewController() = default;

bool MailComposeViewController::canSendMail()
{
    return s_can_send.load();
}

void MailComposeViewController::setCanSendMail(bool canSend)
{
    s_can_send.store(canSend);
}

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
    return m_mail;
}

std::shared_ptr<MailComposeViewControllerDelegate> MailComposeViewController::mailComposeDelegate() const
{
    std::lock_guard guard(m_lock);
    return m_delegate.lock();
}

void MailComposeViewController::setMailComposeDelegate(std::weak_ptr<MailComposeViewControllerDelegate> delegate)
{
    std::lock_guard guard(m_lock);
    m_delegate = std::move(delegate);
}

void MailComposeViewController::contentChanged()
{
    if (ns::isMainThread()) {
        refreshSheet();
        return;
    }
    std::weak_ptr<MailComposeViewController> weak = std::static_pointer_cast<MailComposeViewController>(shared());
    ns::runOnMain([weak] {
        if (auto self = weak.lock())
            self->refreshSheet();
    });
}

void MailComposeViewController::refreshSheet()
{
    auto mail = this->mail();
    std::vector<ComposeSheet::Row> rows { { "To:", joined(mail.toRecipients) } };
    if (!mail.ccRecipients.empty() || !mail.bccRecipients.empty()) {
        auto copies = mail.ccRecipients;
        copies.insert(copies.end(), mail.bccRecipients.begin(), mail.bccRecipients.end());
        rows.push_back({ "Cc/Bcc:", joined(copies) });
    }
    rows.push_back({ "Subject:", mail.subject });
    std::vector<std::string> footnotes;
    for (auto& attachment : mail.attachments)
        footnotes.push_back(ns::format("Attachment: %s (%s, %s)", attachment.fileName.c_str(), attachment.mimeType.c_str(),
            sizeText(attachment.data->length()).c_str()));
    m_sheet->setContent(std::move(rows), mail.isHTML ? ComposeSheet::plainTextOfHTML(mail.body) : mail.body, std::move(footnotes));
    m_root->setTitle(mail.subject.empty() ? "New Message" : mail.subject);
}

void MailComposeViewController::viewWillAppear(bool animated)
{
    NavigationController::viewWillAppear(animated);
    if (m_record)
        return;
    auto& shared = records();
    std::lock_guard guard(shared.lock);
    m_record = std::pair(shared.generation, shared.mails.size());
    shared.mails.push_back(mail());
    shared.shown.push_back(std::static_pointer_cast<MailComposeViewController>(this->shared()));
}

bool MailComposeViewController::finishWithResult(MailComposeResult result, std::shared_ptr<ns::Error> error)
{
    if (m_finished)
        return false;
    m_finished = true;
    if (result == MailComposeResult::Failed && !error)
        error = ns::Error::withDescription(MailComposeErrorDomain, MailComposeErrorCodeSendFailed, "The message could not be sent.");
    {
        auto& shared = records();
        std::lock_guard guard(shared.lock);
        if (!m_record || m_record->first != shared.generation) {
            m_record = std::pair(shared.generation, shared.mails.size());
            shared.mails.push_back(mail());
        }
        auto& record = shared.mails[m_record->second];
        // Attachments added after it appeared belong to what was sent.
        record = mail();
        record.result = result;
        record.error = error;
    }
    // The delegate may dismiss and drop the composer: keep it alive through the call.
    auto keep = shared();
    if (auto delegate = mailComposeDelegate())
        delegate->didFinishWithResult(*this, result, error);
    return true;
}

std::shared_ptr<MailComposeViewController> MailComposeViewController::frontComposer()
{
    std::vector<std::weak_ptr<MailComposeViewController>> shown;
    {
        auto& shared = records();
        std::lock_guard guard(shared.lock);
        std::erase_if(shared.shown, [](auto& weak) { return weak.expired(); });
        shown = shared.shown;
    }
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        auto composer = it->lock();
        if (composer && !composer->m_finished && composer->presentingViewController())
            return composer;
    }
    return nullptr;
}

bool MailComposeViewController::finishFrontComposer(MailComposeResult result, std::shared_ptr<ns::Error> error)
{
    auto composer = frontComposer();
    return composer && composer->finishWithResult(result, std::move(error));
}

std::vector<ComposedMail> MailComposeViewController::composedMails()
{
    auto& shared = records();
    std::lock_guard guard(shared.lock);
    return shared.mails;
}

void MailComposeViewController::resetForTesting()
{
    auto& shared = records();
    std::lock_guard guard(shared.lock);
    shared.mails.clear();
    shared.shown.clear();
    ++shared.generation;
    s_can_send.store(true);
}

} // namespace media
