// A grid over a list of names, as a client would keep it: one label per cell, every delegate
// call written down.
#pragma once

#include "toolkit/grid/grid_view.h"

#include "platform/ui/label.h"
#include "platform/ui/testing/driver.h"
#include "platform/ui/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace grid_testing {

// A single object plays the data source, the action delegate and the sorting delegate by filling
// in their function members. Every lambda captures this, so the grid must only call them while the
// Model is alive; the fixture keeps it in a shared pointer for that reason.
class Model final : public toolkit::GridViewDataSource, public toolkit::GridViewActionDelegate, public toolkit::GridViewSortingDelegate {
public:
    // Starts with names "item 0" to "item count-1", so a name shows the position an item first
    // had.
    explicit Model(int count, cg::Size size = { 100, 100 })
        : itemSize(size)
    {
        for (int i = 0; i < count; ++i)
            names.push_back("item " + std::to_string(i));
        numberOfItemsInGridView = [this](toolkit::GridView&) { return long(names.size()); };
        sizeForItemsInInterfaceOrientation = [this](toolkit::GridView&, ui::InterfaceOrientation) { return itemSize; };
        cellForItemAtIndex = [this](toolkit::GridView& grid, long index) { return cell(grid, index); };
        // With the default of -1, every index can be deleted; a test sets one index to refuse
        // deletion.
        canDeleteItemAtIndex = [this](toolkit::GridView&, long index) { return index != undeletable; };
        didTapOnItemAtIndex = [this](toolkit::GridView&, long index) { calls.push_back("tap " + std::to_string(index)); };
        gridViewDidTapOnEmptySpace = [this](toolkit::GridView&) { calls.push_back("empty"); };
        processDeleteActionForItemAtIndex = [this](toolkit::GridView&, long index) { calls.push_back("delete " + std::to_string(index)); };
        changedEdit = [this](toolkit::GridView&, bool edit) { calls.push_back(edit ? "edit on" : "edit off"); };
        didStartMovingCell = [this](toolkit::GridView&, toolkit::GridViewCell&) { calls.push_back("start moving"); };
        didEndMovingCell = [this](toolkit::GridView&, toolkit::GridViewCell&) { calls.push_back("end moving"); };
        // Erases first and inserts second, so the items in between shift by one. Moving 2 to 5
        // leaves positions 2 to 5 holding items 3, 4, 5 and 2.
        moveItemAtIndex = [this](toolkit::GridView&, long from, long to) {
            calls.push_back("move " + std::to_string(from) + " " + std::to_string(to));
            auto name = names[size_t(from)];
            names.erase(names.begin() + from);
            names.insert(names.begin() + to, name);
        };
        // Only the two names change places; nothing in between moves.
        exchangeItemAtIndex = [this](toolkit::GridView&, long a, long b) {
            calls.push_back("exchange " + std::to_string(a) + " " + std::to_string(b));
            std::swap(names[size_t(a)], names[size_t(b)]);
        };
    }

    // Reuses a "tile" cell when the grid has one queued, and builds a new one, counted in made,
    // only when none is queued.
    std::shared_ptr<toolkit::GridViewCell> cell(toolkit::GridView& grid, long index)
    {
        auto cell = grid.dequeueReusableCellWithIdentifier("tile");
        if (!cell) {
            ++made;
            cell = toolkit::GridViewCell::initWithFrame(cg::RectMake(0, 0, itemSize.width, itemSize.height));
            cell->setReuseIdentifier("tile");
            auto label = ui::Label::create(cg::RectMake(0, 0, itemSize.width, itemSize.height));
            label->setBackgroundColor(cg::Color(0.859375, 0.32421875, 0.01171875));
            label->setTextColor(cg::Color::whiteColor());
            label->setTextAlignment(cg::TextAlignment::Center);
            cell->setContentView(label);
        }
        // Set on every call because a reused cell still shows the name of the position it held
        // before. The static cast relies on the content view being the label set up at creation.
        std::static_pointer_cast<ui::Label>(cell->contentView())->setText(names[size_t(index)]);
        return cell;
    }

    // Kept in step with sorting by moveItemAtIndex and exchangeItemAtIndex, so the tests can
    // compare it with what the cells show.
    std::vector<std::string> names;
    cg::Size itemSize;
    // An index whose delete button the grid should hide; -1 matches no index.
    long undeletable = -1;
    // The number of cells built rather than reused.
    int made = 0;
    // Every delegate call in order, written as short strings such as "tap 4" or "move 2 5".
    std::vector<std::string> calls;
};

// The name the cell shows.
inline std::string nameOf(const toolkit::GridViewCell& cell)
{
    // Reads the content view's accessibility text, which the test expects to be a label's text; a
    // cell with no content view gives an empty string.
    return cell.contentView() ? cell.contentView()->accessibilityText() : std::string();
}

// Positions of the loaded cells (by tag), in order.
inline std::vector<long> loadedPositions(toolkit::GridView& grid)
{
    // Sorted because the order of the grid's subviews does not follow the positions.
    std::vector<long> positions;
    for (const auto& cell : grid.itemSubviews())
        positions.push_back(grid.positionForItemSubview(*cell));
    std::sort(positions.begin(), positions.end());
    return positions;
}

// Every loaded cell shows the model's name for the position its tag gives.
inline ::testing::AssertionResult tagsMatchModel(toolkit::GridView& grid, const Model& model)
{
    for (const auto& cell : grid.itemSubviews()) {
        long position = grid.positionForItemSubview(*cell);
        // Skips cells with no valid position; the sorting test expects the dragged cell to be one
        // of these while it is moving.
        if (position < 0)
            continue;
        // Any position past the end of the model also counts as a mismatch.
        if (position >= long(model.names.size()) || model.names[size_t(position)] != nameOf(*cell))
            return ::testing::AssertionFailure() << "the cell showing \"" << nameOf(*cell) << "\" is tagged " << position;
    }
    return ::testing::AssertionSuccess();
}

class GridFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_window = ui::Window::create();
        m_window->setBackgroundColor(cg::Color::whiteColor());
        m_window->makeKeyAndVisible();
        // The same 320 × 480 frame as the strategy tests' Phone bounds, so their worked numbers
        // carry over.
        m_grid = toolkit::GridView::initWithFrame(cg::RectMake(0, 0, 320, 480));
        m_window->addSubview(m_grid);
    }

    // Each call replaces the model, so names and calls start fresh. Laying out right away loads
    // the cells that the tests then look up by position.
    void show(int count, cg::Size size = { 100, 100 })
    {
        m_model = std::make_shared<Model>(count, size);
        m_grid->setActionDelegate(m_model);
        m_grid->setDataSource(m_model);
        m_grid->layoutIfNeeded();
    }

    // Where the cell of a position is on the screen.
    cg::Point centreOf(long position)
    {
        // Null when the position is not loaded; the test fails then and gets the point (0, 0)
        // back.
        auto cell = m_grid->cellForItemAtIndex(position);
        EXPECT_NE(cell, nullptr) << "position " << position << " is not loaded";
        return cell ? ui::testing::screenCenterOf(*cell) : cg::Point {};
    }

    // Taps the cell showing `name`; answers what the delegate heard.
    std::string tapName(const std::string& name)
    {
        for (const auto& cell : m_grid->itemSubviews()) {
            if (nameOf(*cell) == name) {
                m_model->calls.clear();
                ui::testing::tap(ui::testing::screenCenterOf(*cell));
                return m_model->calls.empty() ? std::string() : m_model->calls.back();
            }
        }
        return "not loaded";
    }

    // Declared before the window and grid, so both are released before the session ends.
    ui::testing::Session m_session;
    std::shared_ptr<ui::Window> m_window;
    std::shared_ptr<toolkit::GridView> m_grid;
    std::shared_ptr<Model> m_model;
};

} // namespace grid_testing
