#include "platform/media/message_compose_view_controller.h"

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
    std::vector<ComposedMessage> messages;
    unsigned long generation = 0;
    std::vector<std::weak_ptr<MessageComposeViewController>> shown;
};

Records& records()
{
    static auto* shared = new Records();
    return *shared;
}

std::atomic<bool> s_can_send { true };

} // namespace

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::create()
{
    auto composer = std::shared_ptr<MessageComposeViewController>(new MessageComposeViewController);
    std::weak_ptr<MessageComposeViewController> weak = composer;
    auto cancel = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, composer.get(),
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->finishWithResult(MessageComposeResult::Cancelled);
        });
    auto send = ui::BarButtonItem::createWithTitle("Send", ui::BarButtonItemStyle::Done, composer.get(),
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->finishWithResult(MessageComposeResult::Sent);
        });
    composer->m_root->navigationItem()->setLeftBarButtonItem(cancel);
    composer->m_root->navigationItem()->setRightBarButtonItem(send);
    composer->m_root->setTitle("New Message");
    composer->setViewControllers({ composer->m_root });
    composer->refreshSheet();
    return composer;
}

MessageComposeViewController::MessageComposeViewController()
    : m_root(ui::ViewController::create())
    , m_sheet(ComposeSheet::create(ui::Screen::mainScreen().applicationFrame()))
{
    m_root->setView(m_sheet);
}

MessageComposeViewController::~MessageComposeViewController() = default;

bool MessageComposeViewController::canSendText()
{
    return s_can_send.load();
}

void MessageComposeViewController::setCanSendText(bool canSend)
{
    s_can_send.store(canSend);
}

std::vector<std::string> MessageComposeViewController::recipients() const
{
    std::lock_guard guard(m_lock);
    return m_message.recipients;
}

void MessageComposeViewController::setRecipients(std::vector<std::string> recipients)
{
    {
        std::lock_guard guard(m_lock);
        m_message.recipients = std::move(recipients);
    }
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

void MessageComposeViewController::contentChanged()
{
    if (ns::isMainThread()) {
        refreshSheet();
        return;
    }
    std::weak_ptr<MessageComposeViewController> weak = std::static_pointer_cast<MessageComposeViewController>(shared());
    ns::runOnMain([weak] {
        if (auto self = weak.lock())
            self->refreshSheet();
    });
}

void MessageComposeViewController::refreshSheet()
{
    auto message = this->message();
    std::string to;
    for (auto& recipient : message.recipients)
        to += (to.empty() ? "" : ", ") + recipient;
    m_sheet->setContent({ { "To:", to } }, message.body);
}

void MessageComposeViewController::viewWillAppear(bool animated)
{
    NavigationController::viewWillAppear(animated);
    if (m_record)
        return;
    auto& shared = records();
    std::lock_guard guard(shared.lock);
    m_record = std::pair(shared.generation, shared.messages.size());
    shared.messages.push_back(message());
    shared.shown.push_back(std::static_pointer_cast<MessageComposeViewController>(this->shared()));
}

bool MessageComposeViewController::finishWithResult(MessageComposeResult result)
{
    if (m_finished)
        return false;
    m_finished = true;
    {
        auto& shared = records();
        std::lock_guard guard(shared.lock);
        if (!m_record || m_record->first != shared.generation) {
            m_record = std::pair(shared.generation, shared.messages.size());
            shared.messages.push_back(message());
        }
        auto& record = shared.messages[m_record->second];
        record = message();
        record.result = result;
    }
    // The delegate may dismiss and drop the composer: keep it alive through the call.
    auto keep = shared();
    if (auto delegate = messageComposeDelegate())
        delegate->didFinishWithResult(*this, result);
    return true;
}

std::shared_ptr<MessageComposeViewController> MessageComposeViewController::frontComposer()
{
    std::vector<std::weak_ptr<MessageComposeViewController>> shown;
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

bool MessageComposeViewController::finishFrontComposer(MessageComposeResult result)
{
    auto composer = frontComposer();
    return composer && composer->finishWithResult(result);
}

std::vector<ComposedMessage> MessageComposeViewController::composedMessages()
{
    auto& shared = records();
    std::lock_guard guard(shared.lock);
    return shared.messages;
}

void MessageComposeViewController::resetForTesting()
{
    auto& shared = records();
    std::lock_guard guard(shared.lock);
    shared.messages.clear();
    shared.shown.clear();
    ++shared.generation;
    s_can_send.store(true);
}

} // namespace media
