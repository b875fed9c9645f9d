/*
 * Builds a scrolling detail page for one deal: the picture with its source, a favourite toggle,
 * the title and prices, a button that opens the deal's page, and the intro when there is one. The
 * controller keeps its own favourites list, read from the file when it is made. The toggle edits
 * that list, then queues a snapshot write and a report to the service. On going back with the deal
 * not favoured it tells its delegate, so a list screen holding its own copy can drop the deal.
 * m_data may be null.
 */
#include "app/deals/product_datail_view_controller.h"

#include "app/deals/product_archive.h"
#include "app/deals/product_view_cell.h"
#include "app/news/list_look.h"
#include "app/news/web_page.h"

#include "core/service/server_engine.h"
#include "toolkit/web-cache/web_cache_views.h"
#include "toolkit/web-cache/web_data_manager.h"

#include "platform/foundation/format.h"
#include "platform/foundation/url.h"
#include "platform/graphics/font.h"
#include "platform/graphics/text.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizers.h"
#include "platform/ui/image_named.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/scroll_view.h"

#include <limits>

namespace app {

namespace {

std::string dealText(const std::shared_ptr<ns::String>& text)
{
    return text ? text->utf8() : std::string();
}

// Caps are half the image's width and height, so only the middle stretches; e.g. a 40×30 image
// gets caps of 20 and 15. A missing image gives null.
std::shared_ptr<cg::Image> halfStretchable(std::string_view name)
{
    auto image = ui::imageNamed(name);
    if (!image)
        return nullptr;
    auto size = image->size();
    return image->stretchableImageWithLeftCapWidth(static_cast<int>(size.width / 2), static_cast<int>(size.height / 2));
}

} // namespace

std::shared_ptr<ProductDatailViewController> ProductDatailViewController::create(std::shared_ptr<core::ProductObject> product)
{
    return std::shared_ptr<ProductDatailViewController>(new ProductDatailViewController(std::move(product)));
}

// Each detail screen reads its own copy of the favourites, so edits made here don't reach another
// screen's list unless that screen is told or reads the file again.
ProductDatailViewController::ProductDatailViewController(std::shared_ptr<core::ProductObject> product)
    : m_fav_gids(deals::readFavourites())
    , m_data(std::move(product))
{
}

bool ProductDatailViewController::isExistedMyGid() const
{
    // Membership is by gid, so a different object for the same deal still counts.
    return m_data && deals::indexOfDeal(*m_fav_gids, *m_data) >= 0;
}

void ProductDatailViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    auto scroll = ui::ScrollView::create(contentView()->frame());
    scroll->setBackgroundColor(cg::Color::whiteColor());
    // The scroll view takes the content view's place and frame, and everything below is added to
    // it.
    setContentView(scroll);
    double contentWidth = scroll->bounds().size.width;

    // Inset 3 on each side; e.g. a content width of 320 gives a picture 314 wide.
    m_image_view = ui::ImageView::create(cg::RectMake(3, 3, contentWidth - 6, 224));
    m_image_view->setContentMode(ui::ContentMode::ScaleAspectFit);
    m_image_view->setUserInteractionEnabled(true);
    // The small picture, usually cached from the list, shows until the large one replaces it.
    auto simg = m_data ? m_data->simg() : nullptr;
    auto bimg = m_data ? m_data->bimg() : nullptr;
    auto smallURL = simg && simg->length() > 0 ? ns::URL::URLWithString(simg->utf8()) : nullptr;
    // With a large picture address, whatever data the web cache already holds for the small
    // address becomes the placeholder. With only a small address, that picture is loaded. With
    // neither, no picture is set.
    if (bimg && bimg->length() > 0) {
        std::shared_ptr<cg::Image> small;
        if (auto data = toolkit::WdWebDataManager::sharedManager()->dataWithURL(smallURL))
            small = cg::Image::imageWithData(*data);
        toolkit::setImageWithURL(*m_image_view, ns::URL::URLWithString(bimg->utf8()), false, small);
    } else if (smallURL) {
        toolkit::setImageWithURL(*m_image_view, smallURL, false);
    }
    scroll->addSubview(m_image_view);
    auto picture = m_image_view->frame();

    // The strip is a subview of the picture, so a y of the picture's height minus 20 lays it along
    // the picture's bottom edge.
    auto strip = ui::View::create(cg::RectMake(0, picture.size.height - 20, picture.size.width, 20));
    strip->setBackgroundColor(cg::Color { 0, 0, 0, 0.5 });
    m_source_label = ui::Label::create(cg::RectMake(7, 0, 200, 20));
    m_source_label->setFont(cg::Font::systemFontOfSize(10));
    m_source_label->setTextColor(cg::Color::whiteColor());
    m_source_label->setBackgroundColor(cg::Color::clearColor());
    // A deal without a source shows the label alone rather than "(null)".
    auto source = m_data ? m_data->source() : nullptr;
    m_source_label->setText(ns::format("来源：%@", source ? source : ns::str("")));
    strip->addSubview(m_source_label);
    m_image_view->addSubview(strip);

    m_love_view = ui::ImageView::createWithImage(ui::imageNamed("favour_normal.png"), ui::imageNamed("favour_sel.png"));
    auto love = m_love_view->frame();
    // Sits at the picture's bottom right, 7 in from its right edge; its highlighted state shows
    // whether the deal is a favourite.
    m_love_view->setFrame(cg::RectMake(cg::RectGetMaxX(picture) - 7 - love.size.width, cg::RectGetMaxY(picture) - love.size.height, love.size.width, love.size.height));
    m_love_view->setUserInteractionEnabled(true);
    m_love_view->addGestureRecognizer(ui::TapGestureRecognizer::create([this](ui::GestureRecognizer&) { ActionClickFav(); }));
    m_love_view->setHighlighted(isExistedMyGid());
    scroll->addSubview(m_love_view);

    auto panel = ui::View::create(cg::RectMake(picture.origin.x, cg::RectGetMaxY(picture) + 5, picture.size.width, 58));
    double panelWidth = panel->frame().size.width;
    m_desc_label = ui::Label::create(cg::RectMake(0, 8, panelWidth - 52, 34));
    m_desc_label->setFont(cg::Font::systemFontOfSize(13));
    m_desc_label->setNumberOfLines(3);
    m_desc_label->setLineBreakMode(cg::LineBreakMode::WordWrap);
    m_desc_label->setBackgroundColor(cg::Color::clearColor());
    m_desc_label->setText(m_data ? dealText(m_data->title()) : std::string());
    panel->addSubview(m_desc_label);

    std::string price = m_data ? dealText(m_data->price()) : std::string();
    auto price1 = ui::Label::create();
    price1->setFont(cg::Font::boldSystemFontOfSize(11));
    auto price2 = ui::Label::create();
    price2->setFont(cg::Font::systemFontOfSize(11));
    price2->setAdjustsFontSizeToFitWidth(true);
    for (const auto& label : { price1, price2 }) {
        label->setBackgroundColor(cg::Color::clearColor());
        label->setTextColor(listlook::SecondaryText);
        panel->addSubview(label);
    }
    price1->setText(price);
    // The second label's text is derived from the same price by the list cell's helper.
    price2->setText(ProductViewCell::secondPriceText(price));
    auto separator = ui::ImageView::create();
    if (auto image = ui::imageNamed("devide"))
        separator->setImage(image->stretchableImageWithLeftCapWidth(0, static_cast<int>(image->size().height / 2)));
    panel->addSubview(separator);
    PriceLayout::apply(*price1, *price2, *separator, panelWidth - 44, 40, 15, 7, 16, 7);
    scroll->addSubview(panel);

    auto panelFrame = panel->frame();
    // The link button sits right under the 58-high panel and is as wide as the picture.
    auto button = ui::Button::create(cg::RectMake(panelFrame.origin.x, cg::RectGetMaxY(panelFrame), picture.size.width, 36));
    button->setBackgroundImage(halfStretchable("url_bg_nor"), ui::ControlStateNormal);
    button->setBackgroundImage(halfStretchable("url_bg_sel"), ui::ControlStateHighlighted);
    button->setTitle(std::string("直达链接"), ui::ControlStateNormal);
    button->titleLabel()->setFont(cg::Font::systemFontOfSize(13));
    button->addTarget(this, [this](ui::Control&, ui::Event*) { ActionGoWebView(); }, ui::ControlEventTouchUpInside);
    scroll->addSubview(button);

    double contentHeight = cg::RectGetMaxY(button->frame());
    std::string intro = m_data ? dealText(m_data->intro()) : std::string();
    // Without an intro, the scroll content ends at the link button.
    if (!intro.empty()) {
        auto font = cg::Font::systemFontOfSize(12);
        // The height is measured 300 wide with no height limit; the box adds 5 above and 5 below
        // it.
        double height = cg::sizeWithFont(intro, font, cg::SizeMake(300, std::numeric_limits<double>::max())).height;
        auto box = ui::View::create(cg::RectMake(picture.origin.x, contentHeight + 5, picture.size.width, height + 10));
        box->layer()->setCornerRadius(5);
        box->setBackgroundColor(cg::Color { 0.9140625, 0.92578125, 0.9453125, 1 });
        auto label = ui::Label::create(cg::RectMake(5, 5, box->frame().size.width - 10, height));
        label->setFont(font);
        label->setTextColor(listlook::SecondaryText);
        label->setBackgroundColor(cg::Color::clearColor());
        label->setNumberOfLines(0);
        label->setText(intro);
        box->addSubview(label);
        scroll->addSubview(box);
        contentHeight = cg::RectGetMaxY(box->frame()) + 5;
    }
    scroll->setContentSize(cg::SizeMake(contentWidth, contentHeight));
    setTitle(std::string(Title));
}

void ProductDatailViewController::ActionClickFav()
{
    if (!m_data)
        return;
    // Favouring appends the deal once; unfavouring removes every entry with the same gid, looping
    // until indexOfDeal finds none.
    bool favourite = !isExistedMyGid();
    if (favourite) {
        m_fav_gids->addObject(m_data);
    } else {
        for (long i = deals::indexOfDeal(*m_fav_gids, *m_data); i >= 0; i = deals::indexOfDeal(*m_fav_gids, *m_data))
            m_fav_gids->removeObjectAtIndex(static_cast<size_t>(i));
    }
    m_love_view->setHighlighted(favourite);
    auto gid = m_data->gid();
    // The snapshot is taken after the change. The block reports the new state for this gid from
    // the favourites queue; a deal without a gid is still written but not reported.
    deals::writeProducts(deals::snapshotOf(*m_fav_gids), deals::FavouritesFileName, [gid, favourite] {
        if (gid)
            core::ServerEngine::sharedServerEngine()->RequestfSetProudct(gid, favourite);
    });
}

void ProductDatailViewController::ActionGoWebView()
{
    auto purl = m_data ? m_data->purl() : nullptr;
    // Opens only when the deal has a non-empty page address and the screen sits in a navigation
    // controller.
    if (purl && purl->length() > 0) {
        if (auto* navigation = navigationController())
            pushWebPage(*navigation, purl->utf8());
    }
}

void ProductDatailViewController::ActionBack(ui::Control* sender)
{
    // Reports false whenever the toggle is off on leaving, whether or not the deal was ever a
    // favourite; the delegate is told before the base class goes back.
    if (m_love_view && !m_love_view->isHighlighted()) {
        if (auto listener = delegate())
            listener->detailViewControllerDidSetFav(*this, false);
    }
    DIruViewController::ActionBack(sender);
}

} // namespace app
