/*
 * The shared base of the two composers: a navigation stack whose single root controller shows the
 * compose sheet, with Cancel on the left and Send on the right. Button taps and text typed into
 * the sheet reach the subclass hooks through weak references, so a destroyed composer ignores
 * them. Typed recipients are split and trimmed before recipientsTyped, and then Send is re-enabled
 * or disabled. contentChanged moves refreshes onto the main thread, and markFinished lets a
 * composer finish only once.
 */
#include "platform/media/compose_view_controller.h"
#include "platform/ui/system_text.h"

#include "platform/foundation/run_loop.h"
#include "platform/media/compose_sheet.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/screen.h"

#include <algorithm>

namespace media {

ComposeViewController::ComposeViewController()
    : m_root(ui::ViewController::create())
    , m_sheet(ComposeSheet::create(ui::Screen::mainScreen().applicationFrame()))
{
    m_root->setView(m_sheet);
}

ComposeViewController::~ComposeViewController() = default;

void ComposeViewController::setUpSheet()
{
    // The closures hold only a weak reference, so the buttons and sheet the controller owns never
    // keep it alive; once it is gone, a tap or keystroke does nothing.
    std::weak_ptr<ComposeViewController> weak = std::static_pointer_cast<ComposeViewController>(shared());
    auto cancel = ui::BarButtonItem::createWithBarButtonSystemItem(ui::BarButtonSystemItem::Cancel, this,
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->cancelTapped();
        });
    auto send = ui::BarButtonItem::createWithTitle(ui::systemText("Send"), ui::BarButtonItemStyle::Done, this,
        [weak](ui::BarButtonItem&) {
            if (auto self = weak.lock())
                self->sendTapped();
        });
    // Kept so updateSendButton can switch Send on or off later; before this runs, updateSendButton
    // does nothing.
    m_send = send;
    m_sheet->on_recipients_typed = [weak](const std::string& text) {
        auto self = weak.lock();
        if (!self)
            return;
        std::vector<std::string> recipients;
        size_t start = 0;
        // Using <= also handles the empty piece after a trailing separator and empty text. For
        // example, "a@x, ;b " yields "a@x", a blank piece that is skipped, and "b". Empty text
        // yields no recipients.
        while (start <= text.size()) {
            size_t end = text.find_first_of(",;", start);
            if (end == std::string::npos)
                end = text.size();
            std::string entry = text.substr(start, end - start);
            size_t first = entry.find_first_not_of(" \t");
            if (first != std::string::npos)
                recipients.push_back(entry.substr(first, entry.find_last_not_of(" \t") - first + 1));
            start = end + 1;
        }
        self->recipientsTyped(std::move(recipients));
        self->updateSendButton();
    };
    m_root->navigationItem()->setLeftBarButtonItem(cancel);
    m_root->navigationItem()->setRightBarButtonItem(send);
    setViewControllers({ m_root });
    // m_send is already set, so the first refresh can give Send its starting state.
    refreshSheet();
}

void ComposeViewController::updateSendButton()
{
    if (m_send)
        m_send->setEnabled(hasRecipient());
}

bool ComposeViewController::anyRecipient(const std::vector<std::string>& recipients)
{
    return std::any_of(recipients.begin(), recipients.end(),
        [](const std::string& entry) { return entry.find_first_not_of(" \t\r\n") != std::string::npos; });
}

void ComposeViewController::contentChanged()
{
    // On the main thread the refresh happens at once; from any other thread it is posted to the
    // main loop, and it is skipped if the composer is gone by then.
    if (ns::isMainThread()) {
        refreshSheet();
        return;
    }
    std::weak_ptr<ComposeViewController> weak = std::static_pointer_cast<ComposeViewController>(shared());
    ns::runOnMain([weak] {
        if (auto self = weak.lock())
            self->refreshSheet();
    });
}

bool ComposeViewController::markFinished()
{
    // Returns true only for the first call, which lets the caller run its finishing steps exactly
    // once.
    if (m_finished)
        return false;
    m_finished = true;
    return true;
}

} // namespace media
