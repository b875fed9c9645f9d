// VVSocialShareTheme: the colours and pictures the kit's own screens are drawn with (header
// bar, grid menu, sign-in form's back button, edit panel).
//
// For: the configuration's current theme, which screens read each time they build their views;
// a host replaces it (VVSocialShareSDK::setSocialShareTheme) or changes its entries.
// Rules:
//  - Main thread. Every entry may be nil (no picture, no colour): screens then draw without it.
//    The defaults' pictures come from the "VavarSocialShareSource.bundle" of the application's
//    resources and are nil when that bundle or the file is missing.
//  - A group setter sets only the entries whose argument is not nil.
//  - menuBackgroundColor and textViewBackgroundColor are kept and settable; no screen reads them.
#pragma once

#include "platform/graphics/color.h"

#include <memory>
#include <optional>

namespace cg {
class Image;
}

namespace share {

class VVSocialShareTheme {
public:
    using Image = std::shared_ptr<cg::Image>;
    using Colour = std::optional<cg::Color>;

    // A theme with the defaults.
    static std::shared_ptr<VVSocialShareTheme> newTheme();
    VVSocialShareTheme();

    void setHeaderThemeWithBackgroundImage(const Image& backgroundImage, const Colour& headerTitleColor, const Image& buttonImage,
        const Colour& buttonTitleColor);
    void setShareMenuViewThemeOfThemeStyleWithHeaderIcon(const Image& headerIcon, const Colour& backgroundColor, const Colour& characterColor,
        const Image& footerImage, const Image& cancelButtonImage, const Colour& cancelButtonTitleColor);
    void setAuthorizeViewThemeWithGoBackImage(const Image& goBackImage);
    void setEidtViewThemeWithBackgroundColor(const Colour& backgroundColor, const Colour& textViewBackgroundColor, const Colour& characterColor);

    const Image& headerImage() const { return _headerImage; }
    void setHeaderImage(Image image) { _headerImage = std::move(image); }
    const Image& headerButtonImage() const { return _headerButtonImage; }
    void setHeaderButtonImage(Image image) { _headerButtonImage = std::move(image); }
    const Colour& headerTitleColor() const { return _headerTitleColor; }
    void setHeaderTitleColor(Colour colour) { _headerTitleColor = colour; }
    const Colour& headerButtonTitleColor() const { return _headerButtonTitleColor; }
    void setHeaderButtonTitleColor(Colour colour) { _headerButtonTitleColor = colour; }
    const Image& headerIcon() const { return _headerIcon; }
    void setHeaderIcon(Image image) { _headerIcon = std::move(image); }
    const Colour& menuBackgroundColor() const { return _menuBackgroundColor; }
    void setMenuBackgroundColor(Colour colour) { _menuBackgroundColor = colour; }
    const Colour& menuCancelButtonTitleColor() const { return _menuCancelButtonTitleColor; }
    void setMenuCancelButtonTitleColor(Colour colour) { _menuCancelButtonTitleColor = colour; }
    const Colour& menuCharacterColor() const { return _menuCharacterColor; }
    void setMenuCharacterColor(Colour colour) { _menuCharacterColor = colour; }
    const Image& menuFooterImage() const { return _menuFooterImage; }
    void setMenuFooterImage(Image image) { _menuFooterImage = std::move(image); }
    const Image& menuCancelButtonImage() const { return _menuCancelButtonImage; }
    void setMenuCancelButtonImage(Image image) { _menuCancelButtonImage = std::move(image); }
    const Image& goBackImage() const { return _goBackImage; }
    void setGoBackImage(Image image) { _goBackImage = std::move(image); }
    const Colour& editBackgroundColor() const { return _editBackgroundColor; }
    void setEditBackgroundColor(Colour colour) { _editBackgroundColor = colour; }
    const Colour& textViewBackgroundColor() const { return _textViewBackgroundColor; }
    void setTextViewBackgroundColor(Colour colour) { _textViewBackgroundColor = colour; }
    const Colour& editCharacterColor() const { return _editCharacterColor; }
    void setEditCharacterColor(Colour colour) { _editCharacterColor = colour; }

private:
    Image _headerImage;
    Image _headerButtonImage;
    Colour _headerTitleColor;
    Colour _headerButtonTitleColor;
    Image _headerIcon;
    Colour _menuBackgroundColor;
    Colour _menuCancelButtonTitleColor;
    Colour _menuCharacterColor;
    Image _menuFooterImage;
    Image _menuCancelButtonImage;
    Image _goBackImage;
    Colour _editBackgroundColor;
    Colour _textViewBackgroundColor;
    Colour _editCharacterColor;
};

} // namespace share
