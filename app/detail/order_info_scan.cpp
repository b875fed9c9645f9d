// The detail screen's scanning: the camera reader with the screen's hint in its control strip,
// and the first code read taken as a courier number.
#include "app/detail/order_info_view_controller.h"

#include "base/endpoints/endpoints.h"
#include "platform/foundation/format.h"
#include "platform/foundation/string.h"
#include "platform/ui/device.h"
#include "platform/ui/image_named.h"
#include "platform/ui/text_view.h"
#include "platform/ui/toolbar.h"
#include "reader/symbols.h"

#include <cstdlib>

namespace app {

namespace {

// The hint that takes the place of the reader's info button.
std::string lookupHint()
{
    auto lookup = base::endpoints::find("tracking.lookup");
    return ns::format("请在浏览器输入%@/XXXX，XXXX替换成您要输入的单号.", ns::str(std::string(lookup ? lookup->host : "")));
}

} // namespace

void OrderInfoViewController::ActionScan()
{
    // From the input panel the code only fills its field: the panel's own add was checked when
    // it opened, and an edit replaces a number rather than adding one.
    if (!inputView() && !canAddSubExpress())
        return;
    m_addFromQR = true;
    auto reader = reader::CodeReaderViewController::create();
    reader->setReaderDelegate(std::static_pointer_cast<OrderInfoViewController>(shared()));
    // Interleaved 2 of 5 reads parts of other codes as numbers.
    reader->scanner()->setSymbology(reader::SymbologyI25, reader::ConfigEnable, 0);
    auto controller = reader->readerViewController();
    auto readerView = controller->view();

    // The info button's place in the control strip gets the hint: index 2 before system 6, 3 after
    // (our strip has only Cancel, a space and the info button, so from 6 on nothing is removed).
    bool six = std::atof(ui::Device::currentDevice().systemVersion().c_str()) >= 6.0;
    size_t index = six ? 3 : 2;
    for (const auto& subview : readerView->subviews()) {
        for (const auto& inner : subview->subviews()) {
            auto toolbar = std::dynamic_pointer_cast<ui::Toolbar>(inner);
            if (!toolbar)
                continue;
            if (index < toolbar->subviews().size())
                toolbar->subviews()[index]->removeFromSuperview();
            cg::Size size = toolbar->frame().size;
            auto hint = ui::TextView::create(cg::RectMake(60, 5, size.width - 60, size.height - 5));
            hint->setTextColor(cg::Color::whiteColor());
            hint->setBackgroundColor(cg::Color::clearColor());
            hint->setEditable(false);
            hint->setText(lookupHint());
            toolbar->addSubview(hint);
        }
    }
    if (auto image = ui::imageNamed("qr_border")) {
        auto border = ui::ImageView::createWithImage(image);
        cg::Rect b = readerView->bounds();
        border->setCenter(cg::PointMake(cg::RectGetMidX(b), cg::RectGetMidY(b)));
        readerView->addSubview(border);
    }
    presentModalViewController(controller, true);
}

void OrderInfoViewController::imagePickerControllerDidFinishPickingMediaWithInfo(ui::ViewController& reader, const std::shared_ptr<ns::Dictionary>& info)
{
    auto results = info ? info->objectForKey(reader::CodeReaderControllerResults) : nullptr;
    std::shared_ptr<reader::CodeSymbol> first;
    if (auto set = ns::as<reader::CodeSymbolSet>(results)) {
        auto begin = set->begin();
        if (begin != set->end())
            first = *begin;
    } else if (auto array = ns::as<ns::Array>(results); array && array->count() > 0) {
        first = ns::as<reader::CodeSymbol>(array->objectAtIndex(0));
    }
    if (first) {
        if (auto text = first->data())
            setQRExnum(*text);
    }
    reader.dismissModalViewControllerAnimated(true);
}

} // namespace app
