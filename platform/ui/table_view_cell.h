// ui::TableViewCell: one row of a table (the platform's UITableViewCell).
//
// For: showing a row in one of the standard styles (a text, a detail text, an image), a content
// view for custom subviews, background and selected background views, the accessory, the
// highlighted and selected looks, and the reuse identifier the table's reuse queue keys on.
// Not for: knowing its row (the table does) or handling taps (the table selects rows).
// Rules:
//  - Main thread only. The table sizes the cell to its row and lays it out; the content view
//    fills the cell less the accessory's room.
//  - The labels and image view sit in the content view and are placed at layout in the style's
//    look: default (text on the left), value1 (detail right-aligned, blue-grey), value2 (small
//    blue text on the left, detail after it), subtitle (detail under the text). The cell draws
//    its accessory, editing control and separator itself.
//  - prepareForReuse runs when the table hands the cell out again; it clears the highlighted,
//    selected and editing looks, not the content.
#pragma once

#include "platform/graphics/color.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>

namespace ui {

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableViewCell : public View {
public:
    static std::shared_ptr<TableViewCell> create(TableViewCellStyle style, std::string reuseIdentifier);
    std::string_view className() const override { return "UITableViewCell"; }

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuse_identifier; }
    // Subviews added here move with the cell's content.
    const std::shared_ptr<View>& contentView() const { return m_content_view; }

    // What the style shows: the text label always, the detail label in every style but Default
    // (nil there), the image view on the left (empty until given an image).
    const std::shared_ptr<Label>& textLabel() const { return m_text_label; }
    const std::shared_ptr<Label>& detailTextLabel() const { return m_detail_text_label; }
    const std::shared_ptr<ImageView>& imageView() const { return m_image_view; }

    // Behind the content; the selected background replaces it while highlighted or selected.
    const std::shared_ptr<View>& backgroundView() const { return m_background_view; }
    void setBackgroundView(std::shared_ptr<View> view);
    // Nil draws the selection style's colour.
    const std::shared_ptr<View>& selectedBackgroundView() const { return m_selected_background_view; }
    void setSelectedBackgroundView(std::shared_ptr<View> view);
    TableViewCellSelectionStyle selectionStyle() const { return m_selection_style; }
    void setSelectionStyle(TableViewCellSelectionStyle style);

    TableViewCellAccessoryType accessoryType() const { return m_accessory_type; }
    void setAccessoryType(TableViewCellAccessoryType type);
    // Shown instead of the accessory type when set.
    const std::shared_ptr<View>& accessoryView() const { return m_accessory_view; }
    void setAccessoryView(std::shared_ptr<View> view);

    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted, bool animated = false);
    bool isSelected() const { return m_selected; }
    // Animated fades the selected look out over 0.3 s (the table's deselect animation).
    void setSelected(bool selected, bool animated = false);
    bool isEditing() const { return m_editing; }
    void setEditing(bool editing, bool animated = false);

    virtual void prepareForReuse();

    void layoutSubviews() override;
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

    // Set by the table: the line drawn along the bottom of the cell.
    void setSeparator(TableViewCellSeparatorStyle style, const cg::Color& color);

protected:
    TableViewCell(TableViewCellStyle style, std::string reuseIdentifier);
    // Makes the content view and labels; factories (also subclasses') call it once the cell is shared.
    void setUp();

private:
    class ContentView;
    void updateLook();
    bool showsSelection() const { return (m_highlighted || m_selected) && m_selection_style != TableViewCellSelectionStyle::None; }
    cg::Rect accessoryRect() const;
    void drawContent(cg::Context& context, const cg::Rect& bounds) const;

    TableViewCellStyle m_style;
    std::string m_reuse_identifier;
    std::shared_ptr<View> m_content_view;
    std::shared_ptr<View> m_background_view;
    std::shared_ptr<View> m_selected_background_view;
    std::shared_ptr<View> m_default_selected_background;
    std::shared_ptr<View> m_accessory_view;
    std::shared_ptr<Label> m_text_label;
    std::shared_ptr<Label> m_detail_text_label;
    std::shared_ptr<ImageView> m_image_view;
    cg::Color m_separator_color;
    TableViewCellSeparatorStyle m_separator_style = TableViewCellSeparatorStyle::None;
    TableViewCellSelectionStyle m_selection_style = TableViewCellSelectionStyle::Blue;
    TableViewCellAccessoryType m_accessory_type = TableViewCellAccessoryType::None;
    bool m_highlighted = false;
    bool m_selected = false;
    bool m_editing = false;
};

} // namespace ui
