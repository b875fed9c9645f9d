// ui::NavigationBar: the bar at the top of a navigation controller's screens (the platform's
// UINavigationBar): a stack of navigation items, the top one's title in the middle, its left
// item or a back button (to the item below) on the left, its right item on the right.
//
// For: the item stack (push, pop, set), the bar style and tint, a background image, the back
// button (which asks the delegate before popping), and two hooks a library may install for
// every bar: how the background is drawn, and how a subview is inserted.
// Not for: the screens themselves (NavigationController moves them and keeps this in step).
// Rules: main thread only. The delegate is a plain pointer (the navigation controller, which
// owns its bar). Item views are made again whenever the top of the stack or one of its items
// changes. Subviews, back to front: the "UINavigationBarBackground" view, the title, the
// buttons. The bar draws its background itself (drawRect), under every subview.
#pragma once

#include "platform/graphics/image.h"
#include "platform/ui/navigation_item.h"
#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ui {

class Label;

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };
enum class BarMetrics { Default, LandscapePhone };

class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    // The back button was tapped: answer whether the bar pops its top item. A delegate that
    // pops its own way (the navigation controller) does so here and answers false.
    virtual bool navigationBarShouldPopItem(NavigationBar& bar, NavigationItem& item) = 0;
};

class NavigationBar : public View {
public:
    static constexpr double height = 44;
    // Added above the items while the top item has a prompt.
    static constexpr double promptHeight = 30;

    static std::shared_ptr<NavigationBar> create(const cg::Rect& frame = cg::RectMake(0, 0, 320, height));
    ~NavigationBar() override;
    std::string_view className() const override { return "UINavigationBar"; }

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return m_items; }
    void setItems(std::vector<std::shared_ptr<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
    // Nil when the stack is empty.
    std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated = false);
    std::shared_ptr<NavigationItem> topItem() const;
    // The item below the top; nil when there is none.
    std::shared_ptr<NavigationItem> backItem() const;

    NavigationBarDelegate* delegate() const { return m_delegate; }
    void setDelegate(NavigationBarDelegate* delegate) { m_delegate = delegate; }

    BarStyle barStyle() const { return m_bar_style; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return m_bar_style == BarStyle::BlackTranslucent; }
    // Nil: the style's own colour.
    const std::optional<cg::Color>& tintColor() const { return m_tint; }
    void setTintColor(std::optional<cg::Color> color);
    // The colour the bar and its bordered buttons are drawn in now.
    cg::Color effectiveTint() const;
    // Drawn stretched over the bar instead of the gradient.
    std::shared_ptr<cg::Image> backgroundImageForBarMetrics(BarMetrics metrics) const;
    void setBackgroundImage(std::shared_ptr<cg::Image> image, BarMetrics metrics);

    // What shows now, for tests and for libraries that dress the bar.
    const std::shared_ptr<View>& backgroundView() const { return m_background_view; }
    std::shared_ptr<View> backButtonView() const { return m_back_button; }
    std::shared_ptr<View> titleView() const;
    std::shared_ptr<View> leftView() const { return m_left_view; }
    std::shared_ptr<View> rightView() const { return m_right_view; }
    // What the back button says now; empty when none shows.
    std::string backButtonTitle() const;
    // Taps the back button's action: asks the delegate, then pops when it agrees.
    void backButtonTapped();

    // Hooks for every bar. The background drawer replaces the default look (the background
    // image for the default metrics, else a gradient in the tint); an empty function restores it.
    using BackgroundDrawer = std::function<void(NavigationBar& bar, cg::Context& context, const cg::Rect& rect)>;
    static void setBackgroundDrawer(BackgroundDrawer drawer);
    static void drawDefaultBackground(NavigationBar& bar, cg::Context& context, const cg::Rect& rect);
    // The inserter takes over insertSubviewAtIndex on every bar (the bar's own insertions of
    // its background, title and buttons go through it too, and so do calls through a plain
    // View reference); it may call standardInsertSubviewAtIndex. An empty function restores
    // the standard insertion. addSubview and insertSubviewAbove/Below do not go through it.
    using SubviewInserter = std::function<void(NavigationBar& bar, std::shared_ptr<View> view, size_t index)>;
    static void setSubviewInserter(SubviewInserter inserter);
    void insertSubviewAtIndex(std::shared_ptr<View> view, size_t index) override;
    void standardInsertSubviewAtIndex(std::shared_ptr<View> view, size_t index) { View::insertSubviewAtIndex(std::move(view), index); }

    // Called by NavigationItem when one of its values changes.
    void itemChanged(NavigationItem& item);

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;
    cg::Size sizeThatFits(cg::Size size) const override;
    // The prompt line's label while one shows.
    std::shared_ptr<Label> promptLabel() const;

protected:
    explicit NavigationBar(const cg::Rect& frame);

private:
    void rebuildItemViews();
    void removeItemViews();
    void watch(const std::shared_ptr<BarButtonItem>& item);

    std::vector<std::shared_ptr<NavigationItem>> m_items;
    NavigationBarDelegate* m_delegate = nullptr;
    std::shared_ptr<View> m_background_view;
    std::shared_ptr<Label> m_title_label;
    std::shared_ptr<Label> m_prompt_label;
    std::shared_ptr<View> m_custom_title_view;
    std::shared_ptr<View> m_back_button;
    std::shared_ptr<View> m_left_view;
    std::shared_ptr<View> m_right_view;
    std::shared_ptr<cg::Image> m_background_images[2];
    std::optional<cg::Color> m_tint;
    BarStyle m_bar_style = BarStyle::Default;
};

} // namespace ui
