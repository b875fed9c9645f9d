// ExpressInputView: the panel that slides down from the title bar of the order detail screen
// to enter or edit one courier number and its remark, under the order's title and the chosen
// company.
//
// For: the order detail screen (tag 105 while it shows).
// Not for: checking or sending the number (the detail screen's confirm does) or placing and
// animating the panel (the detail screen does, tag 105).
// Rules: main thread only. The number field asks for the keyboard as soon as the panel is made
// (it gets it once the panel is on screen: the detail screen asks again then).
// A remark holds at most 10 characters: an edit that would make it longer is refused whole.
#pragma once

#include "core/model/catalog_objects.h"

#include "platform/ui/button.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>

namespace app {

class ExpressInputView final : public ui::View {
public:
    static constexpr size_t MaxRemarkLength = 10;
    static constexpr double Height = 185;

    // `title` is the order's title text; an empty one shows the default title.
    static std::shared_ptr<ExpressInputView> initWithExpress(const std::shared_ptr<core::ExpressInfo>& express, const std::string& title);
    std::string_view className() const override { return "ExpressInputView"; }

    std::string text() const { return m_textField->text(); }
    void setText(std::string text) { m_textField->setText(std::move(text)); }
    std::string remark() const { return m_remarkField->text(); }
    void setRemark(std::string remark) { m_remarkField->setText(std::move(remark)); }
    // Ends editing of the number field.
    bool resignFirstResponder() override;

    const std::shared_ptr<ui::Button>& sqBtn() const { return m_sqBtn; }
    void setSqBtn(std::shared_ptr<ui::Button> button) { m_sqBtn = std::move(button); }
    const std::shared_ptr<ui::TextField>& textField() const { return m_textField; }
    const std::shared_ptr<ui::TextField>& remarkField() const { return m_remarkField; }

private:
    class RemarkLimit;
    explicit ExpressInputView(const cg::Rect& frame);
    void build(const std::shared_ptr<core::ExpressInfo>& express, const std::string& title);

    std::shared_ptr<ui::TextField> m_textField;
    std::shared_ptr<ui::TextField> m_remarkField;
    std::shared_ptr<ui::Button> m_sqBtn;
    std::shared_ptr<RemarkLimit> m_remarkLimit;
};

} // namespace app
