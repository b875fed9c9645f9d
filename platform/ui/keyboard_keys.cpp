/*
 * Builds and draws the on-screen keyboard's keys, each a KeyCap control laid out by
 * KeyboardKeysView. refresh reads the first responder's keyboard type and the device language,
 * picks a page, clears shift and calls build. build removes every subview and adds one KeyCap per
 * key, each with a touch-up-inside target that reaches pressed through a weak reference. The shift
 * and page keys rebuild the layout. Other keys go to the first responder when it is a KeyInput,
 * through insertText or deleteBackward. Shift lasts for one inserted key.
 */
#include "platform/ui/keyboard_keys.h"

#include "platform/foundation/device_record.h"
#include "platform/graphics/context.h"
#include "platform/graphics/path.h"
#include "platform/graphics/text.h"
#include "platform/ui/control.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/responder.h"
#include "platform/ui/text_field.h"

#include <array>
#include <vector>

namespace ui::detail {

namespace {

// What a key does besides typing its own text.
constexpr std::string_view ShiftKey = "\x01" "shift";
// Each function key string starts with the 0x01 byte and is longer than one character, so it never
// equals a typed key, which is always a single character. build drops that first byte to make the
// accessibility label of shift and delete.
constexpr std::string_view DeleteKey = "\x01" "delete";
constexpr std::string_view DigitsKey = "\x01" "digits";
constexpr std::string_view LettersKey = "\x01" "letters";
// Space and return are typed through insertText like letters: their key is the very text they
// insert.
constexpr std::string_view SpaceKey = " ";
constexpr std::string_view ReturnKey = "\n";

// Rows of the letter and digit pages start 10 points down and repeat every 54 points, and keys are
// 40 high, which leaves 14 points between rows. For example, the bottom row sits at 10 + 54 × 3 =
// 172.
constexpr cg::CGFloat rowTop = 10;
constexpr cg::CGFloat rowPitch = 54;
constexpr cg::CGFloat keyHeight = 40;

// Null when there is no first responder or it does not take typed text. returnTitle then falls
// back to the Default title, and pressed ignores the key.
KeyInput* typingTarget()
{
    return dynamic_cast<KeyInput*>(Responder::currentFirstResponder().get());
}

// Search, Google and Yahoo share one title. The Default type, or no typing target, gives the plain
// return title. Each case has a Chinese title used when `chinese` is set.
std::string returnTitle(bool chinese)
{
    auto* input = typingTarget();
    ReturnKeyType type = input ? input->returnKeyType() : ReturnKeyType::Default;
    switch (type) {
    case ReturnKeyType::Done: return chinese ? "完成" : "Done";
    case ReturnKeyType::Go: return chinese ? "前往" : "Go";
    case ReturnKeyType::Search:
    case ReturnKeyType::Google:
    case ReturnKeyType::Yahoo: return chinese ? "搜索" : "Search";
    case ReturnKeyType::Send: return chinese ? "发送" : "Send";
    case ReturnKeyType::Next: return chinese ? "下一项" : "Next";
    case ReturnKeyType::Join: return chinese ? "加入" : "Join";
    case ReturnKeyType::Route: return chinese ? "路线" : "Route";
    case ReturnKeyType::EmergencyCall: return chinese ? "紧急呼叫" : "Emergency Call";
    case ReturnKeyType::Default: break;
    }
    return chinese ? "换行" : "return";
}

// One key: a rounded cap with its text, light for what it types, darker for what it does.
class KeyCap final : public Control {
public:
    // m_key is what pressed receives, m_title is what is drawn and read out, and `function` picks
    // the darker colours and the smaller bold font. The cap is not opaque, so the tray shows
    // around its rounded corners.
    KeyCap(const cg::Rect& frame, std::string title, std::string key, bool function)
        : Control(frame), m_title(std::move(title)), m_key(std::move(key)), m_function(function)
    {
        setOpaque(false);
    }
    std::string_view className() const override { return "UIKBKeyView"; }
    std::string accessibilityText() const override { return m_title; }
    const std::string& key() const { return m_key; }

    // Fills a dark rounded rect shifted 1 point down, then the cap 1 point shorter than the bounds
    // over it, so the dark copy shows as a bottom edge. Highlighting swaps the shades: function
    // keys turn light and character keys darker. Delete and shift then draw a glyph instead of
    // their empty title.
    void drawRect(cg::Context& context, const cg::Rect&) override
    {
        cg::Rect b = bounds();
        if (b.size.width < 4 || b.size.height < 4)
            return;
        cg::Rect cap = cg::RectMake(b.origin.x, b.origin.y, b.size.width, b.size.height - 1);
        cg::Path shadow;
        shadow.addRoundedRect(cg::RectOffset(cap, 0, 1), 5);
        context.beginPath();
        context.addPath(shadow);
        context.setFillColor({ 0.22, 0.24, 0.28, 1 });
        context.fillPath();
        cg::Path path;
        path.addRoundedRect(cap, 5);
        context.beginPath();
        context.addPath(path);
        cg::Color fill = m_function ? cg::Color(0.66, 0.69, 0.74, 1) : cg::Color(0.99, 0.99, 0.99, 1);
        if (isHighlighted())
            fill = m_function ? cg::Color(0.99, 0.99, 0.99, 1) : cg::Color(0.74, 0.77, 0.82, 1);
        context.setFillColor(fill);
        context.fillPath();

        if (m_key == DeleteKey) {
            drawDeleteGlyph(context, cap);
            return;
        }
        if (m_key == ShiftKey) {
            drawShiftGlyph(context, cap);
            return;
        }
        // size() counts bytes, so "space" (5 bytes) and any multi-byte title also get the small
        // bold font, while one-letter keys get 22 points.
        bool small = m_function || m_title.size() > 3;
        cg::Font font = small ? cg::Font::boldSystemFontOfSize(15) : cg::Font::systemFontOfSize(22);
        cg::Size size = cg::sizeWithFont(m_title, font, cap.size.width, cg::LineBreakMode::Clip);
        context.setFillColor(m_function ? cg::Color(0.12, 0.13, 0.15, 1) : cg::Color::blackColor());
        // The title is measured at the cap's width and centred vertically on the cap's middle.
        cg::drawInRect(m_title, cg::RectMake(cap.origin.x, cg::RectGetMidY(cap) - size.height / 2, cap.size.width, size.height), font,
            cg::LineBreakMode::Clip, cg::TextAlignment::Center);
    }

private:
    // Outlines a tag 21 points wide and 14 high that points left, centred on the cap, with an X
    // inside it.
    void drawDeleteGlyph(cg::Context& context, const cg::Rect& cap) const
    {
        cg::CGFloat cx = cg::RectGetMidX(cap);
        cg::CGFloat cy = cg::RectGetMidY(cap);
        context.setStrokeColor({ 0.12, 0.13, 0.15, 1 });
        context.setLineWidth(1.6);
        context.beginPath();
        context.moveToPoint(cx - 11, cy);
        context.addLineToPoint(cx - 5, cy - 7);
        context.addLineToPoint(cx + 10, cy - 7);
        context.addLineToPoint(cx + 10, cy + 7);
        context.addLineToPoint(cx - 5, cy + 7);
        context.closePath();
        context.strokePath();
        context.beginPath();
        context.moveToPoint(cx - 1, cy - 3);
        context.addLineToPoint(cx + 5, cy + 3);
        context.moveToPoint(cx + 5, cy - 3);
        context.addLineToPoint(cx - 1, cy + 3);
        context.strokePath();
    }

    void drawShiftGlyph(cg::Context& context, const cg::Rect& cap) const
    {
        cg::CGFloat cx = cg::RectGetMidX(cap);
        cg::CGFloat cy = cg::RectGetMidY(cap);
        context.beginPath();
        context.moveToPoint(cx, cy - 9);
        context.addLineToPoint(cx + 9, cy + 1);
        context.addLineToPoint(cx + 4, cy + 1);
        context.addLineToPoint(cx + 4, cy + 8);
        context.addLineToPoint(cx - 4, cy + 8);
        context.addLineToPoint(cx - 4, cy + 1);
        context.addLineToPoint(cx - 9, cy + 1);
        context.closePath();
        // The arrow is blue while the key is selected, which build sets only while m_shift is on,
        // and white otherwise.
        context.setFillColor(isSelected() ? cg::Color(0.16, 0.42, 0.86, 1) : cg::Color(0.99, 0.99, 0.99, 1));
        context.fillPath();
    }

    std::string m_title;
    std::string m_key;
    bool m_function;
};

} // namespace

std::shared_ptr<KeyboardKeysView> KeyboardKeysView::create(const cg::Rect& frame)
{
    // refresh runs only once the shared pointer owns the view, since build takes shared() to give
    // each key a weak reference back to it.
    auto view = std::shared_ptr<KeyboardKeysView>(new KeyboardKeysView(frame));
    view->refresh();
    return view;
}

KeyboardKeysView::KeyboardKeysView(const cg::Rect& frame)
    : View(frame)
{
    // Opaque because drawRect fills the whole bounds with the tray colour.
    setOpaque(true);
}

void KeyboardKeysView::refresh()
{
    // Only a TextField chooses the page. Number and phone pads get the three-column pad, numbers
    // and punctuation opens on the digits page, and anything else, or no text field, opens on
    // letters.
    auto* field = dynamic_cast<TextField*>(Responder::currentFirstResponder().get());
    KeyboardType type = field ? field->keyboardType() : KeyboardType::Default;
    m_page = type == KeyboardType::NumberPad || type == KeyboardType::PhonePad ? Page::NumberPad
        : type == KeyboardType::NumbersAndPunctuation                          ? Page::Digits
                                                                               : Page::Letters;
    m_shift = false;
    m_chinese = ns::DeviceRecord::current().language().starts_with("zh");
    build();
}

void KeyboardKeysView::build()
{
    // Iterates over a copy of the subview list, since each removeFromSuperview changes the live
    // list.
    for (auto& view : std::vector(subviews()))
        view->removeFromSuperview();
    // Weak, so the keys' targets do not keep the keyboard view alive.
    std::weak_ptr<View> weak = shared();
    auto add = [&](const cg::Rect& frame, std::string title, std::string_view key, bool function) {
        auto cap = std::make_shared<KeyCap>(frame, std::move(title), std::string(key), function);
        cap->setSelected(key == ShiftKey && m_shift);
        if (key == ShiftKey || key == DeleteKey)
            cap->setAccessibilityLabel(std::string(key.substr(1)));
        // pressed can call build, which removes this very key from its superview. `keep` holds the
        // sender until the handler returns.
        cap->addTarget(this, [weak](Control& sender, Event*) {
            // A page change lays the keys out anew; the tapped key lives until its touch ends.
            auto keep = sender.shared();
            if (auto self = std::static_pointer_cast<KeyboardKeysView>(weak.lock()))
                self->pressed(static_cast<KeyCap&>(sender).key());
        }, ControlEventTouchUpInside);
        addSubview(cap);
    };
    auto row = [&](int index) { return rowTop + rowPitch * index; };

    // Twelve cells, each 104×48, in three columns with 3-point gaps across and 5-point gaps down.
    // Cells 0–8 type 1–9, cell 9 stays empty, cell 10 is 0 and cell 11 is delete. For example,
    // cell 10 sits at x = 3 + 107 × 1 = 110 and y = 6 + 53 × 3 = 165.
    if (m_page == Page::NumberPad) {
        // Three columns of digits, as the phone's number pad: the bottom row has 0 and delete.
        constexpr cg::CGFloat width = 104;
        constexpr cg::CGFloat height = 48;
        for (int i = 0; i < 12; ++i) {
            cg::Rect frame = cg::RectMake(3 + (width + 3) * (i % 3), 6 + (height + 5) * (i / 3), width, height);
            if (i < 9)
                add(frame, std::to_string(i + 1), std::to_string(i + 1), false);
            else if (i == 10)
                add(frame, "0", "0", false);
            else if (i == 11)
                add(frame, "", DeleteKey, true);
        }
        return;
    }

    // Adds one key per character, `pitch` apart. Shift upper-cases only a–z, so digits and
    // punctuation type the same with or without it.
    auto typed = [&](std::string_view keys, cg::CGFloat left, cg::CGFloat top, cg::CGFloat width, cg::CGFloat pitch) {
        int i = 0;
        for (char c : keys) {
            std::string key(1, c);
            if (m_shift && c >= 'a' && c <= 'z')
                key[0] = static_cast<char>(c - 'a' + 'A');
            add(cg::RectMake(left + pitch * i++, top, width, keyHeight), key, key, false);
        }
    };
    if (m_page == Page::Letters) {
        // Keys are 26 wide on a 32-point pitch. The second row starts 16 points further in. On the
        // third row the letters fit between shift (3–41) and delete (279–317): m ends at 51 + 32 ×
        // 6 + 26 = 269.
        typed("qwertyuiop", 3, row(0), 26, 32);
        typed("asdfghjkl", 19, row(1), 26, 32);
        add(cg::RectMake(3, row(2), 38, keyHeight), "", ShiftKey, true);
        typed("zxcvbnm", 51, row(2), 26, 32);
        add(cg::RectMake(279, row(2), 38, keyHeight), "", DeleteKey, true);
        add(cg::RectMake(3, row(3), 76, keyHeight), "123", DigitsKey, true);
    } else {
        typed("1234567890", 3, row(0), 26, 32);
        typed("-/:;()$&@\"", 3, row(1), 26, 32);
        // Five wider keys, 38 wide on a 46-point pitch, ending at 51 + 46 × 4 + 38 = 273, short of
        // delete at 279.
        typed(".,?!'", 51, row(2), 38, 46);
        add(cg::RectMake(279, row(2), 38, keyHeight), "", DeleteKey, true);
        add(cg::RectMake(3, row(3), 76, keyHeight), m_chinese ? "拼音" : "ABC", LettersKey, true);
    }
    // Both typing pages share this bottom row: the page key spans 3–79, space 83–237 and return
    // 241–317.
    add(cg::RectMake(83, row(3), 154, keyHeight), m_chinese ? "空格" : "space", SpaceKey, false);
    add(cg::RectMake(241, row(3), 76, keyHeight), returnTitle(m_chinese), ReturnKey, true);
}

void KeyboardKeysView::pressed(const std::string& key)
{
    // Shift and the page keys change only the layout and work even with no typing target.
    if (key == ShiftKey) {
        m_shift = !m_shift;
        build();
        return;
    }
    if (key == DigitsKey || key == LettersKey) {
        m_page = key == DigitsKey ? Page::Digits : Page::Letters;
        build();
        return;
    }
    auto* input = typingTarget();
    if (!input)
        return;
    // Delete leaves shift as it is; only an inserted key clears it.
    if (key == DeleteKey) {
        input->deleteBackward();
        return;
    }
    input->insertText(key);
    if (m_shift) {
        // Shift holds for one letter.
        m_shift = false;
        build();
    }
}

void KeyboardKeysView::drawRect(cg::Context& context, const cg::Rect&)
{
    // The keyboard's tray: a soft grey under a dark top edge.
    cg::Rect b = bounds();
    context.setFillColor({ 0.64, 0.67, 0.72, 1 });
    context.fillRect(b);
    context.setFillColor({ 0.40, 0.42, 0.46, 1 });
    // A 1-point darker line along the top edge.
    context.fillRect(cg::RectMake(0, 0, b.size.width, 1));
}

} // namespace ui::detail
