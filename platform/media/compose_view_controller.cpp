#include "platform/media/compose_view_controller.h"
#include "platform/ui/system_text.h"

#include "platform/foundation/run_loop.h"
#include "platform/media/compose_sheet.h"
#include "platform/ui/bar_button_item.h"
#include "platform/ui/screen.h"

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
    m_root->navigationItem()->setLeftBarButtonItem(cancel);
    m_root->navigationItem()->setRightBarButtonItem(send);
    setViewControllers({ m_root });
    refreshSheet();
}

void ComposeViewController::contentChanged()
{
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
    if (m_finished)
        return false;
    m_finished = true;
    return true;
}

} // namespace media
