// The keys the on-screen keyboard draws: letters (the pinyin layout on a Chinese device, with its
// own space and return texts), a digits and punctuation page behind "123", and a number pad for
// number inputs. A tapped key types into the first responder when it takes typed text.
#pragma once

#include "platform/ui/view.h"

#include <string>

namespace ui::detail {

class KeyboardKeysView final : public View {
public:
    static std::shared_ptr<KeyboardKeysView> create(const cg::Rect& frame);
    std::string_view className() const override { return "UIKeyboardLayout"; }
    // Lays the keys out anew for the first responder (its keyboard and return key type) and
    // the device language; the page and the shift go back to letters, lower case.
    void refresh();
    void drawRect(cg::Context& context, const cg::Rect& rect) override;

private:
    explicit KeyboardKeysView(const cg::Rect& frame);
    enum class Page { Letters, Digits, NumberPad };
    void build();
    void pressed(const std::string& key);

    Page m_page = Page::Letters;
    bool m_shift = false;
    bool m_chinese = true;
};

} // namespace ui::detail
