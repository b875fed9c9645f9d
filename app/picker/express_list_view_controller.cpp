/*
 * Builds the courier picker: a search bar over a plain table whose rows are the couriers of one
 * kind, taken from the courier store and ordered by hit count, largest first. The private Table
 * glue answers the table for the screen and forwards a row's selection back to it, and
 * SearchDelegate forwards each change of the search text. Both glue objects hold plain references,
 * so the screen owns them and outlives them. initWithType registers the keyboard observers that
 * resize the table, and they stay until ActionBack or destruction removes them. Picking a row
 * raises the courier's hit count in the store, then hands the courier to the delegate's slot when
 * one is set.
 */
#include "app/picker/express_list_view_controller.h"

#include "app/couriers/express_info_cell.h"

#include "base/pinyin/pinyin_string.h"
#include "core/stores/express_catalog.h"
#include "toolkit/support/cs_util.h"

#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"

#include <algorithm>

namespace app {

namespace {

const cg::Color ListBackground { 0.953125, 0.9765625, 0.99609375, 1 };

// Maps the picker's kind to its title. Any value other than forwarding or foreign, out-of-range
// ones included, gets the domestic title.
const char* titleForType(int type)
{
    switch (type) {
    case core::ExpressInfo::Forwarding:
        return "转运快递";
    case core::ExpressInfo::Foreign:
        return "国外快递";
    default:
        return "国内快递";
    }
}

// Substring test that ignores case: true when needle occurs anywhere in text, e.g. "abc" in
// "xAbCx".
bool containsIgnoringCase(const ns::String& text, const std::string& needle)
{
    return text.rangeOfString(needle, { .caseInsensitive = true }).location != ns::NotFound;
}

// Takes the keyboard's animation length from the notification so the table moves in step with the
// keyboard. It falls back to 0.25 seconds when the user info or the key is absent.
double keyboardDuration(const ns::Notification& notification)
{
    auto info = notification.userInfo();
    auto duration = info ? info->objectForKeyAs<ns::Number>(ui::KeyboardAnimationDurationUserInfoKey) : nullptr;
    return duration ? duration->doubleValue() : 0.25;
}

} // namespace

// The table's data source and delegate, answering for the screen.
class ExpressListViewController::Table final : public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    explicit Table(ExpressListViewController& owner)
        : m_owner(owner)
    {
        didSelectRowAtIndexPath = [this](ui::TableView& table, const ui::IndexPath& path) { m_owner.tableViewDidSelectRowAtIndexPath(table, path); };
    }
    // A missing data array gives an empty table.
    long numberOfRowsInSection(ui::TableView&, long) override { return m_owner.m_data ? static_cast<long>(m_owner.m_data->count()) : 0; }
    std::shared_ptr<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& table, const ui::IndexPath& path) override
    {
        auto cell = std::dynamic_pointer_cast<ExpressInfoCell>(table.dequeueReusableCellWithIdentifier("cell"));
        if (!cell)
            cell = ExpressInfoCell::create(ui::TableViewCellStyle::Default, "cell");
        auto& data = m_owner.m_data;
        // A row outside the current data leaves the cell without a new courier.
        if (data && path.row >= 0 && static_cast<size_t>(path.row) < data->count())
            cell->setExpressInfo(data->objectAtIndexAs<core::ExpressInfo>(static_cast<size_t>(path.row)));
        return cell;
    }

private:
    // The screen owns this object and outlives it.
    ExpressListViewController& m_owner;
};

class ExpressListViewController::SearchDelegate final : public toolkit::MSFSearchBarDelegate {
public:
    explicit SearchDelegate(ExpressListViewController& owner)
    {
        // The screen owns this object and outlives it.
        searchBarValueChange = [&owner](toolkit::MSFSearchBar& bar) { owner.searchBarValueChange(bar); };
    }
};

// Copies the store's list for the kind, drops entries that are not ExpressInfo and sorts by hit,
// largest first. A null list from the store gives an empty array, never null. Example: hits 3, 7,
// 3 come out 7, 3, 3, with the two 3s in store order.
std::shared_ptr<ns::Array> ExpressListViewController::sortedExpressInfo(int type)
{
    auto list = core::ExpressCatalog::sharedExpressCatalog()->queryExpressInfo(type);
    std::vector<std::shared_ptr<core::ExpressInfo>> items;
    if (list) {
        for (size_t i = 0; i < list->count(); ++i)
            if (auto info = list->objectAtIndexAs<core::ExpressInfo>(i))
                items.push_back(info);
    }
    // compareByHit's order (larger hit first) as a strict ordering: equal hits keep the store's order.
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->hit() > b->hit(); });
    auto sorted = ns::MutableArray::create();
    for (auto& info : items)
        sorted->addObject(info);
    return sorted;
}

std::shared_ptr<ExpressListViewController> ExpressListViewController::initWithType(int type)
{
    // The observers capture the raw pointer, so they must be removed before the object dies. The
    // destructor and ActionBack remove them, and m_observing tells the destructor whether it still
    // has to.
    std::shared_ptr<ExpressListViewController> controller(new ExpressListViewController(type));
    auto* self = controller.get();
    auto center = ns::NotificationCenter::defaultCenter();
    center->addObserver(self, ui::KeyboardWillShowNotification, nullptr, [self](const auto& n) { self->keyboardWillShow(*n); });
    center->addObserver(self, ui::KeyboardWillHideNotification, nullptr, [self](const auto& n) { self->keyboardWillHide(*n); });
    // A keyboard that changes its frame while shown (another layout, another height) resizes the table too.
    if (toolkit::CSUtil::systemVersion() >= 5.0f)
        center->addObserver(self, ui::KeyboardWillChangeFrameNotification, nullptr, [self](const auto& n) { self->keyboardWillShow(*n); });
    self->m_observing = true;
    return controller;
}

// m_data is filled at construction so the table has rows as soon as the view loads.
ExpressListViewController::ExpressListViewController(int type)
    : m_myType(type)
    , m_data(sortedExpressInfo(type))
{
    m_table_glue = std::make_shared<Table>(*this);
    m_search_glue = std::make_shared<SearchDelegate>(*this);
}

ExpressListViewController::~ExpressListViewController()
{
    if (m_observing)
        ns::NotificationCenter::defaultCenter()->removeObserver(this);
}

// The table's frame with no keyboard: full screen width, starting one point below the search bar,
// with the content view's height less the bar's height. With the 53-point bar at y 1 it starts at
// y 55 (1 + 53 + 1).
cg::Rect ExpressListViewController::restingTableFrame() const
{
    cg::Rect bar = m_searchBar->frame();
    return cg::RectMake(0, cg::RectGetMaxY(bar) + 1, ui::Screen::mainScreen().applicationFrame().size.width,
        contentView()->frame().size.height - bar.size.height);
}

void ExpressListViewController::viewDidLoad()
{
    DIruViewController::viewDidLoad();
    m_searchBar = toolkit::MSFSearchBar::initWithFrame(cg::RectMake(0, 1, ui::Screen::mainScreen().bounds().size.width, 53));
    m_searchBar->setPlaceholder("请输入商品名称");
    m_searchBar->setDelegate(m_search_glue);
    contentView()->addSubview(m_searchBar);

    // The search bar must already exist here, because restingTableFrame measures from it.
    m_myTable = ui::TableView::create(restingTableFrame(), ui::TableViewStyle::Plain);
    m_myTable->setBackgroundColor(ListBackground);
    m_myTable->setRowHeight(57);
    m_myTable->setSeparatorStyle(ui::TableViewCellSeparatorStyle::None);
    m_myTable->setDataSource(m_table_glue);
    m_myTable->setTableDelegate(m_table_glue);
    contentView()->addSubview(m_myTable);

    setTitle(std::string(titleForType(m_myType)));
}

// Each change rebuilds from the store rather than narrowing the current rows, so deleting
// characters widens the result again and hit counts are fresh. Empty text restores the full list.
void ExpressListViewController::searchBarValueChange(toolkit::MSFSearchBar& searchBar)
{
    const std::string& text = searchBar.text();
    auto all = sortedExpressInfo(m_myType);
    if (text.empty()) {
        m_data = all;
    } else {
        auto kept = ns::MutableArray::create();
        for (size_t i = 0; i < all->count(); ++i) {
            auto info = all->objectAtIndexAs<core::ExpressInfo>(i);
            auto name = info ? info->name() : nullptr;
            // Entries without a name never match.
            if (!name)
                continue;
            bool found = containsIgnoringCase(*name, text);
            if (!found) {
                // Falls back to the name's pinyin form from base::pinyinString, so latin input can
                // find a Chinese name.
                auto initials = base::pinyinString(*name);
                found = initials && containsIgnoringCase(*initials, text);
            }
            if (found)
                kept->addObject(info);
        }
        m_data = kept;
    }
    // Before the view loads there is no table, but the data is still replaced.
    if (m_myTable)
        m_myTable->reloadData();
}

void ExpressListViewController::tableViewDidSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& indexPath)
{
    if (!m_data || indexPath.row < 0 || static_cast<size_t>(indexPath.row) >= m_data->count())
        return;
    auto info = m_data->objectAtIndexAs<core::ExpressInfo>(static_cast<size_t>(indexPath.row));
    if (!info)
        return;
    // The hit is recorded before the delegate runs, so the next sortedExpressInfo of this kind
    // ranks the courier higher. The rows shown now are not re-sorted.
    core::ExpressCatalog::sharedExpressCatalog()->updateExpressHitInfo(info->exid());
    auto delegate = m_delegate.lock();
    // If the delegate is gone or its slot is empty, the pick goes nowhere and the picker stays.
    if (delegate && delegate->expressListViewControllerDidSelectedExpress)
        delegate->expressListViewControllerDidSelectedExpress(*this, info);
}

// Also serves the frame-change notification. The new height is the content view's height less the
// search bar's and the keyboard's, floored at 0, and the origin and width are kept. A missing end
// frame counts as a keyboard of zero height.
void ExpressListViewController::keyboardWillShow(const ns::Notification& notification)
{
    if (!m_myTable)
        return;
    auto info = notification.userInfo();
    auto end = info ? info->objectForKeyAs<ui::GeometryValue>(ui::KeyboardFrameEndUserInfoKey) : nullptr;
    double keyboard = end ? end->CGRectValue().size.height : 0;
    auto table = m_myTable;
    double height = contentView()->frame().size.height - m_searchBar->frame().size.height - keyboard;
    ui::View::animateWithDuration(keyboardDuration(notification), [table, height] {
        cg::Rect f = table->frame();
        table->setFrame(cg::RectMake(f.origin.x, f.origin.y, f.size.width, std::max(0.0, height)));
    });
}

void ExpressListViewController::keyboardWillHide(const ns::Notification& notification)
{
    if (!m_myTable)
        return;
    // Restores the absolute resting frame rather than adding the keyboard height back, so a series
    // of show and change events leaves no drift.
    auto table = m_myTable;
    cg::Rect resting = restingTableFrame();
    ui::View::animateWithDuration(keyboardDuration(notification), [table, resting] { table->setFrame(resting); });
}

// After this the keyboard no longer moves the table. The cleared flag keeps the destructor from
// removing the observer a second time.
void ExpressListViewController::ActionBack(ui::Control* sender)
{
    DIruViewController::ActionBack(sender);
    ns::NotificationCenter::defaultCenter()->removeObserver(this);
    m_observing = false;
}

} // namespace app
