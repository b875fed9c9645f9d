// VVSocialShareEditView: the panel of the share edit screen — a header with "取消", "分享内容"
// and "分享"; a framed box with the editable text, its counter against 140, the link and an
// optional thumbnail the user may remove and restore; and one toggle per web platform.
//
// Rules:
//  - Main thread. The panel owns no share logic: it keeps the selected platforms for its
//    screen (the screen adds and removes them), checks that a platform is selected and the text
//    is not empty, locks itself while publishing and tells its delegate every decision.
//  - Subviews are made once and found again by tag within the parent that holds them (the
//    title and the second toggle's check mark share 419).
//  - Counts are UTF-16 units. A text is cut at 140 units only after an edit, and never inside
//    a surrogate pair (then at 139); the counter shows the length the text really has.
//  - A thumbnail given by address is read and decoded on a global queue and handed to its view
//    on the main thread; a panel gone by then is left alone.
//  - The layout follows the status bar: landscape right and left take the low layout.
#pragma once

#include "share/share_objects.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view.h"

#include <memory>
#include <string>
#include <vector>

namespace ui {
class Control;
}

namespace share {

class VVSocialShareEditViewDelegate {
public:
    virtual ~VVSocialShareEditViewDelegate() = default;
    virtual void editViewDidCancel() = 0;
    virtual void editViewDidShareWithContent(const std::string& text) = 0;
    virtual void editViewDidSelectPlatform(const std::string& shareType) = 0;
};

// The panel's subviews, by tag.
enum VVSocialShareEditViewTag : long {
    VVSocialShareEditHeaderTag = 401,
    VVSocialShareEditTextTag = 402,
    VVSocialShareEditCancelTag = 403,
    VVSocialShareEditShareTag = 404,
    VVSocialShareEditBodyTag = 405,
    VVSocialShareEditShadowTag = 406,
    VVSocialShareEditBoxTag = 407,
    VVSocialShareEditThumbnailTag = 408,
    VVSocialShareEditCounterTag = 409,
    VVSocialShareEditLinkTag = 410,
    VVSocialShareEditToggleTag = 411, // + i, i from 0 to 3
    VVSocialShareEditAddImageTag = 415,
    VVSocialShareEditRemoveImageTag = 416,
    VVSocialShareEditCheckTag = 418, // + i, within toggle i
    VVSocialShareEditTitleTag = 419,
};

class VVSocialShareEditView final : public ui::View, public ui::TextViewDelegate, public ui::AlertViewDelegate {
public:
    static constexpr size_t MaxTextLength = 140;
    static constexpr size_t MaxToggles = 4;

    static std::shared_ptr<VVSocialShareEditView> initWithShareContent(const std::shared_ptr<VVSocialShareContent>& content);
    std::string_view className() const override { return "VVSocialShareEditView"; }

    void setHorizontalFrame();
    void setVerticalFrame();
    void layoutSubviews() override;

    bool textViewShouldChangeTextInRange(ui::TextView& textView, ns::Range range, const std::string& replacement);
    void textViewDidChange(ui::TextView& textView);

    void doClose();
    void doShare();
    void doSelectPlatform(ui::Control& toggle);
    void doCancelImage();
    void doAddImage();

    void clickedButtonAtIndex(ui::AlertView& alertView, long buttonIndex) override;

    // The share types that have toggles, in toggle order (toggle i is tag 411 + i).
    const std::vector<std::string>& toggleShareTypes() const { return m_toggle_types; }
    bool isSelected(const std::string& shareType) const;

    bool hasImage = false;
    bool showImage = false;
    std::weak_ptr<VVSocialShareEditViewDelegate> delegate;
    std::vector<std::string> selectedPlatforms;
    bool isShareing = false;

private:
    VVSocialShareEditView();
    void build(const std::shared_ptr<VVSocialShareContent>& content);
    void loadThumbnail(const ns::Id& imageEntry);
    void layOut(bool landscape);
    void dismissKeyboard();
    void showAlert(const std::string& message);
    // A subview by tag among `parent`'s own subviews only.
    static std::shared_ptr<ui::View> child(const ui::View& parent, long tag);
    template <class T>
    static std::shared_ptr<T> childAs(const ui::View& parent, long tag)
    {
        return std::dynamic_pointer_cast<T>(child(parent, tag));
    }

    std::vector<std::string> m_toggle_types;
    // The slot of each toggle: its share type's position among the enabled platforms.
    std::vector<size_t> m_toggle_slots;
};

} // namespace share
