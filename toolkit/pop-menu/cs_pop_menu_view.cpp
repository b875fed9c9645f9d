/*
 * Shows a list of titles in a table, either inside a pop-up tip bubble aimed at a target view or,
 * once a custom background image is set, as this image view sliding down from above its container.
 * A private Rows object is the table's data source and delegate and reads the titles and selected
 * index straight from the menu. A tap records the row and reloads the table so the highlight
 * moves. After 0.2 s it tells the weakly held delegate, a call the destructor cancels if it is
 * still pending.
 */
#include "toolkit/pop-menu/cs_pop_menu_view.h"

#include "platform/foundation/run_loop.h"
#include "platform/graphics/font.h"
#include "platform/ui/image_named.h"
#include "platform/ui/label.h"

#include <algorithm>

namespace toolkit {

// The table's data source and delegate; the menu owns it and it points back without owning.
class CSPopMenuView::Rows final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    // Selection arrives through a slot rather than an override and is handed straight to the menu.
    explicit Rows(CSPopMenuView& menu) : m_menu(menu)
    {
        didSelectRowAtIndexPath = [this](ui::TableView&, const ui::IndexPath& indexPath) { m_menu.didSelectRow(indexPath.row); };
    }

    long numberOfRowsInSection(ui::TableView&, long) override { return static_cast<long>(m_menu.m_title_array.size()); }

    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tableView, const ui::IndexPath& indexPath) override
    {
        // Every cell shares one reuse identifier, so styling is applied only when a cell is first
        // made. Title and background are set on every call below.
        static const std::string identifier = "sugar";
        auto cell = tableView.dequeueReusableCellWithIdentifier(identifier);
        if (!cell) {
            cell = ui::TableViewCell::create(ui::TableViewCellStyle::Default, identifier);
            cell->setBackgroundColor(cg::Color::clearColor());
            cell->contentView()->setBackgroundColor(cg::Color::clearColor());
            const auto& label = cell->textLabel();
            label->setBackgroundColor(cg::Color::clearColor());
            label->setFont(cg::Font::systemFontOfSize(15));
            label->setTextAlignment(cg::TextAlignment::Center);
            label->setTextColor(cg::Color::whiteColor());
            label->setAutoresizingMask(ui::ViewAutoresizingNone);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        }
        long row = indexPath.row;
        const auto& titles = m_menu.m_title_array;
        // An out-of-range row gets an empty title instead of reading past the vector.
        cell->textLabel()->setText(row >= 0 && row < static_cast<long>(titles.size()) ? titles[static_cast<size_t>(row)] : std::string());
        // Only the row equal to m_selected_index gets the highlight image. NoSelection (INT_MAX)
        // matches no row. A reused cell has any old background cleared.
        if (row == m_menu.m_selected_index)
            cell->setBackgroundView(ui::ImageView::createWithImage(ui::imageNamed("cate_selected_bg.png")));
        else
            cell->setBackgroundView(nullptr);
        return cell;
    }

private:
    CSPopMenuView& m_menu;
};

std::shared_ptr<CSPopMenuView> CSPopMenuView::initWithFrame(const cg::Rect& frame, std::vector<std::string> titles,
    const std::shared_ptr<CSPopMenuViewDelegate>& delegate)
{
    std::shared_ptr<CSPopMenuView> menu(new CSPopMenuView(frame));
    menu->build(std::move(titles), delegate);
    return menu;
}

CSPopMenuView::CSPopMenuView(const cg::Rect& frame)
    : ImageView(frame)
{
}

CSPopMenuView::~CSPopMenuView()
{
    ns::cancelPreviousPerformRequests(this);
}

void CSPopMenuView::build(std::vector<std::string> titles, const std::shared_ptr<CSPopMenuViewDelegate>& delegate)
{
    double w = frame().size.width;
    double h = frame().size.height;
    m_title_array = std::move(titles);
    m_delegate = delegate;
    setUserInteractionEnabled(true);

    m_rows = std::make_shared<Rows>(*this);
    // The table is inset 3 points on each side, 7 from the top and 1 from the bottom of the menu's
    // frame.
    m_table = ui::TableView::create(cg::RectMake(3, 7, w - 6, h - 8), ui::TableViewStyle::Plain);
    m_table->setTag(TableTag);
    m_table->setDataSource(m_rows);
    m_table->setTableDelegate(m_rows);
    m_table->setBackgroundColor(cg::Color::clearColor());
    if (auto line = ui::imageNamed("category_sub_line@2x.png"))
        m_table->setSeparatorColor(cg::Color::colorWithPatternImage(line));
    m_table->setRowHeight(RowHeight);

    // Up to five rows show; more scroll.
    long shown = std::min<long>(static_cast<long>(m_title_array.size()), MaximumShownRows);
    cg::Rect tableFrame = m_table->frame();
    // Rows shown times 40: 8 titles give 5 × 40 = 200; no titles give a zero-height table.
    tableFrame.size.height = RowHeight * static_cast<double>(shown);
    m_table->setFrame(tableFrame);
    // The menu only grows: with h = 150 and a 200-point table, its frame becomes 213 high.
    if (tableFrame.size.height > h) {
        cg::Rect own = frame();
        own.size.height = tableFrame.size.height + 13;
        setFrame(own);
    }

    m_table->setBackgroundColor(cg::Color::clearColor());
    setBackgroundColor(cg::Color::clearColor());
    // No row is highlighted until the first tap.
    m_selected_index = NoSelection;
}

void CSPopMenuView::setCustomBackgroundImage(std::shared_ptr<cg::Image> image)
{
    if (!image)
        return;
    m_use_custom_background = true;
    setImage(std::move(image));
}

void CSPopMenuView::presentPointingAtView(const std::shared_ptr<ui::View>& targetView, const std::shared_ptr<ui::View>& containerView,
    bool)
{
    // Bubble mode: the bubble is built once around the table and reused on later presentations.
    // The animated flag is not read.
    if (!m_use_custom_background) {
        if (!m_tip_view) {
            m_tip_view = PopTipView::initWithCustomView(m_table);
            m_tip_view->setAnimation(PopTipAnimationSlide);
            m_tip_view->setBackgroundColor(cg::Color(0.13671875, 0.13671875, 0.13671875, 0.86));
        }
        m_tip_view->presentPointingAtView(targetView, containerView, true);
        return;
    }

    // Image mode: the menu joins the container, takes the table as a subview and is centred on the
    // target, just above the container's top edge. A target centre of 160 and a width of 120 give
    // x = 100. It then animates down to y = 0 over 0.4 s.
    containerView->addSubview(shared());
    addSubview(m_table);
    cg::Rect own = frame();
    own.origin.x = targetView->center().x - own.size.width / 2;
    own.origin.y = -own.size.height;
    setFrame(own);
    // The animation holds the menu weakly and does nothing if the menu has been released.
    std::weak_ptr<ui::View> weak = shared();
    ui::View::animateWithDuration(0.4, [weak, own] {
        if (auto self = weak.lock()) {
            cg::Rect shown = own;
            shown.origin.y = 0;
            self->setFrame(shown);
            self->setAlpha(1.0);
        }
    });
}

void CSPopMenuView::dismissAnimated(bool animated)
{
    // In bubble mode only an existing bubble is dismissed; before the first presentation nothing
    // happens.
    if (!m_use_custom_background) {
        if (m_tip_view)
            m_tip_view->dismissAnimated(animated);
        return;
    }
    // The view slides back above its container's top and fades to zero alpha but stays in the view
    // tree.
    std::weak_ptr<ui::View> weak = shared();
    ui::View::animateWithDuration(0.4, [weak] {
        if (auto self = weak.lock()) {
            cg::Rect hidden = self->frame();
            hidden.origin.y = -hidden.size.height;
            self->setFrame(hidden);
            self->setAlpha(0);
        }
    });
}

void CSPopMenuView::didSelectRow(long row)
{
    // Records the tap, clears the table's own selection and reloads, so cellForRowAtIndexPath
    // moves the highlight image.
    m_selected_index = static_cast<int>(row);
    if (auto selected = m_table->indexPathForSelectedRow())
        m_table->deselectRowAtIndexPath(*selected, true);
    m_table->reloadData();
    std::weak_ptr<ui::View> weak = shared();
    // The delegate hears of the tap 0.2 s later. The weak capture, plus the destructor's cancel,
    // keeps a released menu from being called.
    ns::performAfterDelay(this, [weak] {
        if (auto self = std::dynamic_pointer_cast<CSPopMenuView>(weak.lock()))
            self->sendDelegate();
    }, 0.2);
}

void CSPopMenuView::sendDelegate()
{
    // Nothing is sent once the delegate is gone; before any tap the index sent is NoSelection.
    if (auto delegate = m_delegate.lock())
        delegate->didSelectedAtIndex(*this, m_selected_index);
}

} // namespace toolkit
