// ProductDatailViewController: one deal ("商品详情"): its picture with the source, the
// favourite toggle, title and prices, the button to the shop's page, and its introduction.
//
// For: the deals list and the favourites list, which push it on a deal.
// Not for: keeping the deals list; the favourites are read from "fl.info" when the screen is
// made and written back (with a report to the service) on every toggle.
// Rules:
//  - Main thread only. Made through create(deal); shared from birth.
//  - The favourite toggle changes this screen's list first and then hands an immutable
//    snapshot to the favourites writer, whose block also reports the change to the service.
//  - Going back with the deal not a favourite tells the delegate (didSetFav false), so that the
//    favourites list that opened the screen drops the row.
#pragma once

#include "app/base/diru_view_controller.h"

#include "core/model/catalog_objects.h"

#include "platform/foundation/collections.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"

#include <memory>

namespace app {

class ProductDatailViewController;

class ProductDatailViewControllerDelegate {
public:
    virtual ~ProductDatailViewControllerDelegate() = default;
    virtual void detailViewControllerDidSetFav(ProductDatailViewController& controller, bool favourite) = 0;
};

class ProductDatailViewController final : public DIruViewController {
public:
    static constexpr std::string_view Title = "商品详情";

    static std::shared_ptr<ProductDatailViewController> create(std::shared_ptr<core::ProductObject> product);
    std::string_view className() const override { return "ProductDatailViewController"; }

    // Some favourite is this deal.
    bool isExistedMyGid() const;
    void viewDidLoad() override;
    void ActionClickFav();
    void ActionGoWebView();
    void ActionBack(ui::Control* sender) override;

    std::shared_ptr<ProductDatailViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<ProductDatailViewControllerDelegate> delegate) { m_delegate = std::move(delegate); }
    const std::shared_ptr<core::ProductObject>& data() const { return m_data; }
    const std::shared_ptr<ns::MutableArray>& favGids() const { return m_fav_gids; }
    const std::shared_ptr<ui::ImageView>& loveView() const { return m_love_view; }
    const std::shared_ptr<ui::ImageView>& pictureView() const { return m_image_view; }

private:
    explicit ProductDatailViewController(std::shared_ptr<core::ProductObject> product);

    std::shared_ptr<ui::ImageView> m_image_view;
    std::shared_ptr<ui::ImageView> m_love_view;
    std::shared_ptr<ui::Label> m_source_label;
    std::shared_ptr<ui::Label> m_desc_label;
    std::shared_ptr<ns::MutableArray> m_fav_gids;
    std::weak_ptr<ProductDatailViewControllerDelegate> m_delegate;
    std::shared_ptr<core::ProductObject> m_data;
};

} // namespace app
