/*
 * Builds and lays out the share edit panel: a header with cancel and share buttons, a text box
 * with a character counter, the link, an optional thumbnail, and one toggle per enabled web
 * platform. Subviews are found again by tag through child, so build and layOut must agree on the
 * tag tree: panel, then header or body, then box, then leaves. The panel does not change the
 * selection itself; taps go to the delegate, and layout shows a toggle as on only while its
 * platform is selected and its token is valid. Sharing locks the text, the share button and
 * further taps.
 */
#include "share/share_edit_view.h"

#include "share/share_config.h"
#include "share/share_theme.h"
#include "share/share_utility.h"
#include "share/user_vector.h"

#include "platform/foundation/dispatch.h"
#include "platform/foundation/format.h"
#include "platform/graphics/image.h"
#include "platform/media/image_picker_controller.h"
#include "platform/ui/application.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/window.h"

#include <algorithm>

namespace share {

namespace {

std::shared_ptr<cg::Image> editPanelImage(const std::string& name)
{
    return VVSocialShareUtility::getBundleSourceImage(name);
}

// For 37 characters this gives "37/" followed by MaxTextLength.
std::string editCounterText(size_t count)
{
    return std::to_string(count) + "/" + std::to_string(VVSocialShareEditView::MaxTextLength);
}

// This counts the same way textViewDidChange measures its cut, so the counter and the limit agree.
size_t editTextLength(const std::string& text)
{
    return ns::str(text)->length();
}

// Without a theme the button keeps its default background and title colour. The title and its
// colour are set alike for normal and highlighted.
std::shared_ptr<ui::Button> editHeaderButton(const std::string& title, long tag, const VVSocialShareTheme* theme)
{
    auto button = ui::Button::create();
    button->setTag(tag);
    if (theme)
        button->setBackgroundImage(theme->headerButtonImage(), ui::ControlStateNormal);
    button->setTitle(title, ui::ControlStateNormal);
    button->setTitle(title, ui::ControlStateHighlighted);
    if (theme) {
        button->setTitleColor(theme->headerButtonTitleColor(), ui::ControlStateNormal);
        button->setTitleColor(theme->headerButtonTitleColor(), ui::ControlStateHighlighted);
    }
    button->titleLabel()->setFont(cg::Font::systemFontOfSize(13));
    return button;
}

// A theme colour where the theme gives one; otherwise the view keeps its own.
template <class Setter>
void applyColour(const std::optional<cg::Color>& colour, Setter set)
{
    if (colour)
        set(*colour);
}

} // namespace

VVSocialShareEditView::VVSocialShareEditView()
    : ui::View(cg::RectZero)
{
}

std::shared_ptr<VVSocialShareEditView> VVSocialShareEditView::initWithShareContent(const std::shared_ptr<VVSocialShareContent>& content)
{
    // build runs only once the shared pointer owns the panel, because it takes weak references to
    // the panel for every action.
    auto panel = std::shared_ptr<VVSocialShareEditView>(new VVSocialShareEditView());
    panel->build(content);
    return panel;
}

void VVSocialShareEditView::build(const std::shared_ptr<VVSocialShareContent>& content)
{
    auto images = content ? content->imageObjects : nullptr;
    // hasImage stays fixed for the panel's life; showImage is what the remove and add buttons
    // flip.
    hasImage = images && images->count() > 0;
    showImage = hasImage;
    selectedPlatforms.clear();

    // Screens read the current theme as they build; without one they draw without it.
    auto config = VVSocialShareConfig::currentConfig();
    auto theme = config->theme;
    const std::optional<cg::Color> editBackground = theme ? theme->editBackgroundColor() : std::nullopt;
    const std::optional<cg::Color> characterColour = theme ? theme->editCharacterColor() : std::nullopt;
    setBackgroundColor(editBackground);

    std::weak_ptr<VVSocialShareEditView> weak = std::static_pointer_cast<VVSocialShareEditView>(shared());
    // Turns a member function into a control action that does nothing once the panel is gone, so
    // no control keeps the panel alive.
    auto action = [weak](void (VVSocialShareEditView::*method)()) {
        return [weak, method](ui::Control&, ui::Event*) {
            if (auto self = weak.lock())
                ((*self).*method)();
        };
    };

    auto header = ui::ImageView::create();
    header->setTag(VVSocialShareEditHeaderTag);
    if (theme)
        header->setImage(theme->headerImage());
    header->setUserInteractionEnabled(true);
    addSubview(header);

    auto title = ui::Label::create();
    title->setTag(VVSocialShareEditTitleTag);
    title->setText("分享内容");
    title->setTextAlignment(cg::TextAlignment::Center);
    title->setFont(cg::Font::systemFontOfSize(16));
    title->setBackgroundColor(cg::Color::clearColor());
    if (theme)
        applyColour(theme->headerTitleColor(), [&](const cg::Color& colour) { title->setTextColor(colour); });
    header->addSubview(title);

    auto cancel = editHeaderButton("取消", VVSocialShareEditCancelTag, theme.get());
    cancel->addTarget(this, action(&VVSocialShareEditView::doClose), ui::ControlEventTouchUpInside);
    header->addSubview(cancel);

    auto shareButton = editHeaderButton("分享", VVSocialShareEditShareTag, theme.get());
    shareButton->addTarget(this, action(&VVSocialShareEditView::doShare), ui::ControlEventTouchUpInside);
    header->addSubview(shareButton);

    auto body = ui::View::create();
    body->setTag(VVSocialShareEditBodyTag);
    addSubview(body);

    auto box = ui::View::create();
    box->setTag(VVSocialShareEditBoxTag);
    box->setBackgroundColor(editBackground);
    box->layer()->setBorderColor(cg::Color::lightGrayColor());
    box->layer()->setBorderWidth(1.0);
    body->addSubview(box);

    auto text = ui::TextView::create();
    text->setTag(VVSocialShareEditTextTag);
    text->setText(content ? content->description : std::string());
    text->setBackgroundColor(editBackground);
    applyColour(characterColour, [&](const cg::Color& colour) { text->setTextColor(colour); });
    text->setFont(cg::Font::systemFontOfSize(16));
    text->setReturnKeyType(ui::ReturnKeyType::Done);
    // Once the panel is gone, edits are let through unchanged.
    ui::TextViewDelegate::shouldChangeTextInRange = [weak](ui::TextView& view, ns::Range range, const std::string& replacement) {
        auto self = weak.lock();
        return !self || self->textViewShouldChangeTextInRange(view, range, replacement);
    };
    ui::TextViewDelegate::textViewDidChange = [weak](ui::TextView& view) {
        if (auto self = weak.lock())
            self->textViewDidChange(view);
    };
    text->setDelegate(std::static_pointer_cast<ui::TextViewDelegate>(weak.lock()));
    box->addSubview(text);

    auto thumbnail = ui::ImageView::create();
    thumbnail->setTag(VVSocialShareEditThumbnailTag);
    thumbnail->setBackgroundColor(cg::Color::lightGrayColor());
    box->addSubview(thumbnail);

    auto removeImage = ui::Button::create();
    removeImage->setTag(VVSocialShareEditRemoveImageTag);
    removeImage->setImage(editPanelImage("editmodal_normal/VVSocialShareEditCancelImage.png"), ui::ControlStateNormal);
    removeImage->addTarget(this, action(&VVSocialShareEditView::doCancelImage), ui::ControlEventTouchUpInside);
    box->addSubview(removeImage);

    // The first count is the whole description's, which may pass the limit: nothing is cut
    // before the user edits.
    auto counter = ui::Label::create();
    counter->setTag(VVSocialShareEditCounterTag);
    counter->setText(editCounterText(editTextLength(text->text())));
    applyColour(characterColour, [&](const cg::Color& colour) { counter->setTextColor(colour); });
    counter->setFont(cg::Font::systemFontOfSize(14));
    counter->setTextAlignment(cg::TextAlignment::Right);
    box->addSubview(counter);

    auto link = ui::Label::create();
    link->setTag(VVSocialShareEditLinkTag);
    link->setText(content ? content->url : std::string());
    link->setTextColor(cg::Color::lightGrayColor());
    link->setFont(cg::Font::systemFontOfSize(10));
    link->setTextAlignment(cg::TextAlignment::Left);
    box->addSubview(link);

    auto shadow = ui::View::create();
    shadow->setTag(VVSocialShareEditShadowTag);
    if (auto strip = editPanelImage("editmodal_normal/VVSocialShareEditMiddleShadow.png"))
        shadow->setBackgroundColor(cg::Color::colorWithPatternImage(strip));
    body->addSubview(shadow);

    if (hasImage)
        loadThumbnail(images->lastObject());

    m_toggle_types.clear();
    m_toggle_slots.clear();
    // Walks the enabled list in order and keeps only web platforms, up to MaxToggles toggles. Tags
    // are ToggleTag and CheckTag plus the toggle's index, but the slot stored beside it is the
    // position in the enabled list, so skipped entries leave gaps. With {"sms", "strandpipit",
    // "kaixin"}, strandpipit gets index 0 and slot 1, and kaixin gets index 1 and slot 2.
    if (config->supportPlatforms) {
        const auto& enabled = *config->supportPlatforms;
        for (size_t position = 0; position < enabled.size() && m_toggle_types.size() < MaxToggles; ++position) {
            const auto& type = enabled[position];
            if (!config->isWebPlatform(type))
                continue;
            long index = static_cast<long>(m_toggle_types.size());
            auto toggle = ui::Button::create();
            toggle->setTag(VVSocialShareEditToggleTag + index);
            toggle->setImage(editPanelImage("editmodal_normal/VVSocialShareEditPlatformSelected_" + type + ".png"), ui::ControlStateSelected);
            toggle->setImage(editPanelImage("editmodal_normal/VVSocialShareEditPlatformUnselected_" + type + ".png"), ui::ControlStateNormal);
            toggle->addTarget(
                this,
                [weak](ui::Control& sender, ui::Event*) {
                    if (auto self = weak.lock())
                        self->doSelectPlatform(sender);
                },
                ui::ControlEventTouchUpInside);
            body->addSubview(toggle);
            auto check = ui::ImageView::create();
            check->setTag(VVSocialShareEditCheckTag + index);
            check->setImage(editPanelImage("editmodal_normal/VVSocialShareEditPlatformSelect.png"));
            toggle->addSubview(check);
            m_toggle_types.push_back(type);
            m_toggle_slots.push_back(position);
        }
    }

    auto addImage = ui::Button::create();
    addImage->setTag(VVSocialShareEditAddImageTag);
    addImage->setImage(editPanelImage("editmodal_normal/VVSocialShareEditImageEnableSelect.png"), ui::ControlStateNormal);
    addImage->setImage(editPanelImage("editmodal_normal/VVSocialShareEditImageUnableSelect.png"), ui::ControlStateDisabled);
    addImage->addTarget(this, action(&VVSocialShareEditView::doAddImage), ui::ControlEventTouchUpInside);
    body->addSubview(addImage);

    // No frames are set here; layOut places everything.
    setNeedsLayout();
}

void VVSocialShareEditView::loadThumbnail(const ns::Id& imageEntry)
{
    auto entry = ns::as<ns::Dictionary>(imageEntry);
    if (!entry)
        return;
    auto box = child(*this, VVSocialShareEditBodyTag);
    // The thumbnail sits in the box, which sits in the body.
    auto thumbnail = box ? childAs<ui::ImageView>(*child(*box, VVSocialShareEditBoxTag), VVSocialShareEditThumbnailTag) : nullptr;
    if (!thumbnail)
        return;
    // Picture data wins over an address; an entry with neither leaves the thumbnail blank.
    if (auto picture = ns::as<media::ImageObject>(entry->objectForKey("image_source"))) {
        thumbnail->setImage(picture->image());
        return;
    }
    auto address = entry->objectForKeyAs<ns::String>("image_url");
    if (!address)
        return;
    // Reading blocks; the view is only touched back on the main thread, and only while it lives.
    std::weak_ptr<ui::ImageView> weakThumbnail = thumbnail;
    ns::dispatch::async(ns::dispatch::globalQueue(), [weakThumbnail, address = address->utf8()] {
        auto image = readPictureAtAddress(address);
        // A failed read leaves the thumbnail as it was.
        if (!image)
            return;
        ns::dispatch::async(ns::dispatch::mainQueue(), [weakThumbnail, image] {
            if (auto view = weakThumbnail.lock())
                view->setImage(image);
        });
    });
}

std::shared_ptr<ui::View> VVSocialShareEditView::child(const ui::View& parent, long tag)
{
    // Searches direct subviews only and returns the first with the tag, so nested views need one
    // call per level.
    for (const auto& view : parent.subviews())
        if (view->tag() == tag)
            return view;
    return nullptr;
}

bool VVSocialShareEditView::isSelected(const std::string& shareType) const
{
    return std::find(selectedPlatforms.begin(), selectedPlatforms.end(), shareType) != selectedPlatforms.end();
}

void VVSocialShareEditView::layoutSubviews()
{
    ui::View::layoutSubviews();
    // Either landscape side takes the compact layout; every other orientation takes the portrait
    // one.
    auto orientation = ui::Application::sharedApplication().statusBarOrientation();
    if (orientation == ui::InterfaceOrientation::LandscapeRight || orientation == ui::InterfaceOrientation::LandscapeLeft)
        setHorizontalFrame();
    else
        setVerticalFrame();
}

void VVSocialShareEditView::setHorizontalFrame()
{
    layOut(true);
}

void VVSocialShareEditView::setVerticalFrame()
{
    layOut(false);
}

// Places everything from the panel's width; only heights and a few offsets change between the two
// layouts. For a portrait width of 320, the header is 320×45 and the body starts at y 45, 165
// tall. The box is 298×107 at (11, 13), the counter sits at x 220, y 89, and the link is 225 wide.
void VVSocialShareEditView::layOut(bool landscape)
{
    using cg::Rect;
    auto header = child(*this, VVSocialShareEditHeaderTag);
    auto body = child(*this, VVSocialShareEditBodyTag);
    // Until build has made the header, body and box, there is nothing to place.
    if (!header || !body)
        return;
    auto box = child(*body, VVSocialShareEditBoxTag);
    if (!box)
        return;
    double width = bounds().size.width;

    header->setFrame(cg::RectMake(0, 0, width, landscape ? 32.0 : 45.0));
    double headerWidth = header->frame().size.width;
    // The 170-wide title is centred, so a header 320 wide puts it at x 75. Share sits 71 from the
    // right edge, at x 249 for that width.
    if (auto title = child(*header, VVSocialShareEditTitleTag))
        title->setFrame(cg::RectMake((headerWidth - 170) / 2, landscape ? 6.0 : 12.0, 170, 20));
    if (auto cancel = child(*header, VVSocialShareEditCancelTag))
        cancel->setFrame(landscape ? cg::RectMake(10, 4, 61, 24) : cg::RectMake(10, 6, 61, 32));
    if (auto share = child(*header, VVSocialShareEditShareTag))
        share->setFrame(cg::RectMake(headerWidth - 71, landscape ? 4.0 : 6.0, 61, landscape ? 24.0 : 32.0));

    body->setFrame(landscape ? cg::RectMake(0, 32, width, 118) : cg::RectMake(0, 45, width, 165));
    auto bodySize = body->frame().size;
    box->setFrame(cg::RectMake(11, 13, width - 22, landscape ? 60.0 : 107.0));
    auto boxSize = box->frame().size;
    if (auto shadow = child(*body, VVSocialShareEditShadowTag))
        shadow->setFrame(cg::RectMake(0, bodySize.height - 8, bodySize.width, 8));
    if (auto counter = child(*box, VVSocialShareEditCounterTag))
        counter->setFrame(landscape ? cg::RectMake(boxSize.width - 140, boxSize.height - 18, 65, 14) : cg::RectMake(boxSize.width - 78, boxSize.height - 18, 65, 15));
    if (auto link = child(*box, VVSocialShareEditLinkTag))
        link->setFrame(cg::RectMake(4, boxSize.height - 16, boxSize.width - (landscape ? 145.0 : 73.0), 14));

    // The picture shows only when there is one and the user has not removed it. The text then
    // makes room for it, becoming 298 − 75 = 223 wide in portrait.
    bool shown = hasImage && showImage;
    auto thumbnail = child(*box, VVSocialShareEditThumbnailTag);
    auto removeImage = child(*box, VVSocialShareEditRemoveImageTag);
    auto text = child(*box, VVSocialShareEditTextTag);
    if (shown) {
        if (thumbnail)
            thumbnail->setFrame(landscape ? cg::RectMake(boxSize.width - 50, 12, 35, 42) : cg::RectMake(boxSize.width - 68, 12, 55, 70));
        if (text)
            text->setFrame(cg::RectMake(0, 0, boxSize.width - (landscape ? 60.0 : 75.0), boxSize.height - 20));
        if (removeImage)
            removeImage->setFrame(cg::RectMake(boxSize.width - (landscape ? 30.0 : 28.0), 3, 30, 30));
    } else if (text) {
        text->setFrame(cg::RectMake(0, 0, boxSize.width, boxSize.height - 20));
    }
    if (thumbnail)
        thumbnail->setHidden(!shown);
    if (removeImage)
        removeImage->setHidden(!shown);

    // Selection is drawn from live state on each layout: a selected platform whose stored token is
    // no longer valid shows as off, with its tick hidden.
    auto store = VVSocialShareUserVector::defaultUserVector();
    for (size_t i = 0; i < m_toggle_types.size(); ++i) {
        auto toggle = childAs<ui::Button>(*body, VVSocialShareEditToggleTag + static_cast<long>(i));
        if (!toggle)
            continue;
        // The slot, not the index, sets x: slot 2 puts a toggle at 11 + 38 × 2 = 87.
        toggle->setFrame(cg::RectMake(11 + 38.0 * static_cast<double>(m_toggle_slots[i]), bodySize.height - 37, 30, 24));
        auto toggleSize = toggle->frame().size;
        auto check = child(*toggle, VVSocialShareEditCheckTag + static_cast<long>(i));
        if (check)
            check->setFrame(cg::RectMake(toggleSize.width - 15, toggleSize.height - 15, 15, 15));
        auto info = store->getUserInfoWithMediaType(m_toggle_types[i]);
        bool on = isSelected(m_toggle_types[i]) && info && info->isTokenInfoValid();
        toggle->setSelected(on);
        if (check)
            check->setHidden(!on);
    }
    if (auto addImage = childAs<ui::Button>(*body, VVSocialShareEditAddImageTag)) {
        addImage->setFrame(cg::RectMake(bodySize.width - 40, bodySize.height - 38, 30, 25));
        // Adding is offered only to bring back a picture the user removed.
        addImage->setEnabled(hasImage && !showImage);
    }
}

bool VVSocialShareEditView::textViewShouldChangeTextInRange(ui::TextView& textView, ns::Range, const std::string& replacement)
{
    // A lone newline, as the Done key sends, ends editing and is not inserted; pasted text with
    // newlines inside still goes in.
    if (replacement == "\n") {
        textView.resignFirstResponder();
        return false;
    }
    return true;
}

void VVSocialShareEditView::textViewDidChange(ui::TextView& textView)
{
    auto text = ns::str(textView.text());
    if (text->length() > MaxTextLength) {
        // Cutting never splits a surrogate pair: a pair across the limit goes whole.
        textView.setText(text->substringToIndex(MaxTextLength)->utf8());
    }
    // The counter is refreshed after any cut, so after an edit it never reads above the limit.
    auto body = child(*this, VVSocialShareEditBodyTag);
    auto box = body ? child(*body, VVSocialShareEditBoxTag) : nullptr;
    if (auto counter = box ? childAs<ui::Label>(*box, VVSocialShareEditCounterTag) : nullptr)
        counter->setText(editCounterText(editTextLength(textView.text())));
}

void VVSocialShareEditView::dismissKeyboard()
{
    auto body = child(*this, VVSocialShareEditBodyTag);
    auto box = body ? child(*body, VVSocialShareEditBoxTag) : nullptr;
    if (auto text = box ? child(*box, VVSocialShareEditTextTag) : nullptr)
        text->resignFirstResponder();
}

void VVSocialShareEditView::showAlert(const std::string& message)
{
    auto self = std::static_pointer_cast<VVSocialShareEditView>(shared());
    // The panel is the alert's delegate, so clickedButtonAtIndex can give the key status back.
    ui::AlertView::create("提示", message, std::static_pointer_cast<ui::AlertViewDelegate>(self), std::string("确定"))->show();
}

void VVSocialShareEditView::doClose()
{
    dismissKeyboard();
    // Without a delegate, cancelling does nothing beyond dropping the keyboard.
    if (auto target = delegate.lock())
        target->editViewDidCancel();
}

void VVSocialShareEditView::doShare()
{
    dismissKeyboard();
    auto body = child(*this, VVSocialShareEditBodyTag);
    auto box = body ? child(*body, VVSocialShareEditBoxTag) : nullptr;
    auto text = box ? childAs<ui::TextView>(*box, VVSocialShareEditTextTag) : nullptr;
    // The platform check comes first, so an empty selection is reported even when the text is
    // empty too.
    if (selectedPlatforms.empty()) {
        showAlert("请选择分享平台");
        return;
    }
    if (!text || text->text().empty()) {
        showAlert("请填写分享的内容");
        return;
    }
    // From here on the text, the share button and every toggle and image tap are locked. The
    // delegate gets the edited text, not the content's description.
    text->setEditable(false);
    if (auto header = child(*this, VVSocialShareEditHeaderTag))
        if (auto share = childAs<ui::Button>(*header, VVSocialShareEditShareTag))
            share->setEnabled(false);
    isShareing = true;
    if (auto target = delegate.lock())
        target->editViewDidShareWithContent(text->text());
}

void VVSocialShareEditView::doSelectPlatform(ui::Control& toggle)
{
    if (isShareing)
        return;
    // The toggle's index comes back from its tag; a tag outside the built toggles is ignored.
    long index = toggle.tag() - VVSocialShareEditToggleTag;
    if (index < 0 || static_cast<size_t>(index) >= m_toggle_types.size())
        return;
    dismissKeyboard();
    auto type = m_toggle_types[static_cast<size_t>(index)];
    // The panel does not change selectedPlatforms itself; the delegate decides, and the next
    // layout shows the result.
    if (auto target = delegate.lock())
        target->editViewDidSelectPlatform(type);
}

void VVSocialShareEditView::doCancelImage()
{
    if (isShareing)
        return;
    dismissKeyboard();
    // hasImage is untouched, so the add button becomes enabled on the next layout.
    showImage = false;
    setNeedsLayout();
}

void VVSocialShareEditView::doAddImage()
{
    if (isShareing)
        return;
    dismissKeyboard();
    // Tapping add while the picture already shows changes nothing and needs no layout.
    if (!showImage) {
        showImage = true;
        setNeedsLayout();
    }
}

void VVSocialShareEditView::clickedButtonAtIndex(ui::AlertView&, long)
{
    // The alert took the key status from the kit's window.
    if (auto shownIn = window())
        shownIn->makeKeyAndVisible();
}

} // namespace share
