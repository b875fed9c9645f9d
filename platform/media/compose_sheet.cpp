/*
 * Builds and lays out the composer page. `setContent` stores the rows, body and footnotes, and
 * `rebuild` replaces every subview in a fixed order: three views per row (label, value,
 * separator), then the body text view, then one label per footnote. `layoutSubviews` finds the
 * views by that order alone, so the two must change together. `plainTextOfHTML` stands apart and
 * turns an HTML body into the text shown.
 */
#include "platform/media/compose_sheet.h"

#include "platform/graphics/font.h"
#include "platform/ui/label.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"

#include <algorithm>
#include <cctype>

namespace media {

namespace {

constexpr double margin = 8;
constexpr double footnoteHeight = 22;

const cg::Color labelGrey { 0.55, 0.55, 0.58 };
const cg::Color separatorGrey { 0.8, 0.8, 0.82 };

// Lowercases byte by byte; the cast to unsigned char keeps `tolower` defined for bytes above 127.
std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

} // namespace

std::shared_ptr<ComposeSheet> ComposeSheet::create(const cg::Rect& frame)
{
    return std::shared_ptr<ComposeSheet>(new ComposeSheet(frame));
}

ComposeSheet::ComposeSheet(const cg::Rect& frame)
    : View(frame)
{
    setBackgroundColor(cg::Color::whiteColor());
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
}

void ComposeSheet::setContent(std::vector<Row> rows, std::string body, std::vector<std::string> footnotes)
{
    m_rows = std::move(rows);
    m_body = std::move(body);
    m_footnotes = std::move(footnotes);
    rebuild();
}

void ComposeSheet::rebuild()
{
    // `auto` takes a copy of the list, so removing each view does not change the list being
    // walked.
    auto old = subviews();
    for (auto& subview : old)
        subview->removeFromSuperview();

    auto font = cg::Font::systemFontOfSize(15);
    for (auto& row : m_rows) {
        auto label = ui::Label::create();
        label->setText(row.label);
        label->setFont(font);
        label->setTextColor(labelGrey);
        label->setBackgroundColor(std::nullopt);
        addSubview(label);
        // Only the first row gets an editable field, and only when the hook is already set;
        // otherwise it gets a label. Either way it fills the value slot that layout expects at
        // index + 1.
        if (&row == &m_rows.front() && on_recipients_typed) {
            auto field = ui::TextField::create();
            field->setText(row.value);
            field->setFont(font);
            field->setKeyboardType(ui::KeyboardType::EmailAddress);
            // The closure, held by a subview, captures the sheet weakly. It reads the hook on each
            // edit, so clearing the hook later stops the calls.
            std::weak_ptr<ui::View> weak = shared();
            field->addTarget(this, [weak](ui::Control& sender, ui::Event*) {
                auto self = std::static_pointer_cast<ComposeSheet>(weak.lock());
                if (self && self->on_recipients_typed)
                    self->on_recipients_typed(static_cast<ui::TextField&>(sender).text());
            }, ui::ControlEventEditingChanged);
            addSubview(field);
        } else {
            auto value = ui::Label::create();
            value->setText(row.value);
            value->setFont(font);
            value->setBackgroundColor(std::nullopt);
            addSubview(value);
        }
        auto separator = ui::View::create();
        separator->setBackgroundColor(separatorGrey);
        addSubview(separator);
    }
    // The body view is always added, even for an empty body, so layout can skip exactly one view
    // after the rows.
    m_body_view = ui::TextView::create();
    m_body_view->setEditable(false);
    m_body_view->setFont(font);
    m_body_view->setText(m_body);
    m_body_view->setBackgroundColor(std::nullopt);
    addSubview(m_body_view);
    for (auto& note : m_footnotes) {
        auto label = ui::Label::create();
        label->setText(note);
        label->setFont(cg::Font::systemFontOfSize(13));
        label->setTextColor(labelGrey);
        label->setBackgroundColor(std::nullopt);
        addSubview(label);
    }
    setNeedsLayout();
}

void ComposeSheet::layoutSubviews()
{
    View::layoutSubviews();
    auto& views = subviews();
    double width = bounds().size.width;
    double height = bounds().size.height;
    size_t index = 0;
    double y = 0;
    for (auto& row : m_rows) {
        // Stops laying out if fewer than three views remain for a row.
        if (index + 3 > views.size())
            return;
        auto& label = static_cast<ui::Label&>(*views[index]);
        double labelWidth = label.sizeThatFits({ width, rowHeight }).width;
        label.setFrame(cg::RectMake(margin, y, labelWidth, rowHeight - 1));
        // The 6-point gap appears only when the label has text. A 24-wide "To:" puts the value at
        // 8 + 24 + 6 = 38.
        double valueX = margin + labelWidth + (row.label.empty() ? 0 : 6);
        views[index + 1]->setFrame(cg::RectMake(valueX, y, std::max(0.0, width - valueX - margin), rowHeight - 1));
        views[index + 2]->setFrame(cg::RectMake(0, y + rowHeight - 1, width, 1));
        y += rowHeight;
        index += 3;
    }
    // Footnotes sit at the bottom and the body takes what is left. Height 400, two rows (y = 80)
    // and two footnotes (44) give a body 268 high, with footnotes from 348.
    double footnotes = static_cast<double>(m_footnotes.size()) * footnoteHeight;
    if (m_body_view)
        m_body_view->setFrame(cg::RectMake(0, y, width, std::max(0.0, height - y - footnotes - margin)));
    // Steps over the body view, so the loop below reaches only the footnote labels.
    ++index;
    double footY = height - footnotes - margin;
    for (; index < views.size(); ++index) {
        views[index]->setFrame(cg::RectMake(margin, footY, width - 2 * margin, footnoteHeight));
        footY += footnoteHeight;
    }
}

std::string ComposeSheet::plainTextOfHTML(std::string_view html)
{
    // Decoding is a single pass: "&amp;lt;" becomes "&lt;", not "<".
    static const std::pair<std::string_view, std::string_view> entities[] = {
        { "&amp;", "&" }, { "&lt;", "<" }, { "&gt;", ">" }, { "&quot;", "\"" }, { "&#39;", "'" }, { "&nbsp;", " " },
    };
    std::string text;
    size_t i = 0;
    while (i < html.size()) {
        char c = html[i];
        if (c == '<') {
            size_t end = html.find('>', i);
            // A '<' with no closing '>' drops the rest of the input.
            if (end == std::string_view::npos)
                break;
            std::string tag = lowered(html.substr(i + 1, end - i - 1));
            // Opening tags vanish. "br" in any form, "</p>" and "</div>" each add a newline.
            if (tag.starts_with("br") || tag == "/p" || tag == "/div")
                text += '\n';
            i = end + 1;
            continue;
        }
        if (c == '&') {
            bool decoded = false;
            for (auto& [entity, plain] : entities) {
                if (html.substr(i).starts_with(entity)) {
                    text += plain;
                    i += entity.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded)
                continue;
        }
        // An '&' that starts no listed entity is kept as written.
        text += c;
        ++i;
    }
    // Trailing newlines left by closing tags are trimmed: "<p>Hi</p>" gives "Hi".
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace media
