// media::ComposeSheet: the plain page the mail and message composers show under their bar.
//
// For: a column of address rows ("To:", "Subject:" ...), the body text below them, and a line per
// attachment at the foot, so that a person at the window and a screenshot see what a composer
// was given.
// Not for: editing the message (the stand-ins take what the caller gives; tests answer through
// the hooks). Only the recipients can be typed, as on the phone, where a composer sends nothing
// before the person gives someone to send to.
// Rules: main thread only. Setting the content rebuilds the subviews: labels (found by text in
// tests), the first row's value a text field when `on_recipients_typed` is set, and a
// read-only text view for the body.
#pragma once

#include "platform/ui/view.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ui {
class TextView;
}

namespace media {

class ComposeSheet final : public ui::View {
public:
    static constexpr double rowHeight = 40;

    struct Row {
        std::string label;
        std::string value;
    };

    static std::shared_ptr<ComposeSheet> create(const cg::Rect& frame);
    std::string_view className() const override { return "MFComposeSheetView"; }

    void setContent(std::vector<Row> rows, std::string body, std::vector<std::string> footnotes = {});
    const std::vector<Row>& rows() const { return m_rows; }
    const std::string& body() const { return m_body; }

    void layoutSubviews() override;

    // Hears what the person types into the first row ("To:"), the whole text after each key.
    std::function<void(const std::string&)> on_recipients_typed;

    // What a reader sees of an HTML body: tags dropped (line breaks and paragraph ends kept as
    // new lines) and the common entities decoded.
    static std::string plainTextOfHTML(std::string_view html);

private:
    explicit ComposeSheet(const cg::Rect& frame);

    void rebuild();

    std::vector<Row> m_rows;
    std::string m_body;
    std::vector<std::string> m_footnotes;
    std::shared_ptr<ui::TextView> m_body_view;
};

} // namespace media
