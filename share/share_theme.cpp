/*
 * Holds the colours and pictures the kit's screens are drawn with. The constructor fills every
 * entry with a default. The group setters overwrite only the arguments that are actually given.
 * The facade's setter installs a whole theme in the current configuration. Default pictures are
 * loaded from the kit's resource bundle through the shared utility, so each one is nil when its
 * file cannot be read.
 */
#include "share/share_theme.h"

#include "share/share_config.h"
#include "share/share_sdk.h"
#include "share/share_utility.h"

namespace share {

namespace {

// Paths are relative to the kit's resource bundle, so the same name works wherever the application
// is installed.
VVSocialShareTheme::Image bundleImage(const char* path)
{
    return VVSocialShareUtility::getBundleSourceImage(std::string(path));
}

// One template serves both kinds of entry through their boolean test. An image pointer counts as
// given when it is not null, and a colour counts when the optional holds a value. Passing nil or
// std::nullopt therefore leaves the current entry untouched.
template <class T>
void setIfGiven(T& entry, const T& value)
{
    if (value)
        entry = value;
}

} // namespace

std::shared_ptr<VVSocialShareTheme> VVSocialShareTheme::newTheme()
{
    return std::make_shared<VVSocialShareTheme>();
}

// The colours are fixed here. The pictures depend on the bundle's files when the theme is made, so
// any of them can start out nil.
VVSocialShareTheme::VVSocialShareTheme()
{
    _headerImage = bundleImage("common_normal/VVSocialShareHeader.png");
    _headerButtonImage = bundleImage("editmodal_normal/VVSocialShareEditButton.png");
    _headerTitleColor = cg::Color::blackColor();
    _headerButtonTitleColor = cg::Color::blackColor();
    _headerIcon = bundleImage("sharemenu_normal/VVSocialShareMenuHeaderIcon.png");
    _menuBackgroundColor = cg::Color::whiteColor();
    _menuCharacterColor = cg::Color::blackColor();
    _menuFooterImage = bundleImage("common_normal/VVSocialShareFooter.png");
    _menuCancelButtonImage = bundleImage("sharemenu_normal/VVSocialShareMenuCancelButton.png");
    _menuCancelButtonTitleColor = cg::Color::blackColor();
    _goBackImage = bundleImage("authorizemodal/VVSocialShareAuthorizeReturnButton.png");
    _editBackgroundColor = cg::Color::whiteColor();
    _textViewBackgroundColor = cg::Color::whiteColor();
    _editCharacterColor = cg::Color::blackColor();
}

void VVSocialShareTheme::setHeaderThemeWithBackgroundImage(const Image& backgroundImage, const Colour& headerTitleColor,
    const Image& buttonImage, const Colour& buttonTitleColor)
{
    setIfGiven(_headerImage, backgroundImage);
    setIfGiven(_headerTitleColor, headerTitleColor);
    setIfGiven(_headerButtonImage, buttonImage);
    setIfGiven(_headerButtonTitleColor, buttonTitleColor);
}

void VVSocialShareTheme::setShareMenuViewThemeOfThemeStyleWithHeaderIcon(const Image& headerIcon, const Colour& backgroundColor,
    const Colour& characterColor, const Image& footerImage, const Image& cancelButtonImage, const Colour& cancelButtonTitleColor)
{
    setIfGiven(_headerIcon, headerIcon);
    setIfGiven(_menuBackgroundColor, backgroundColor);
    setIfGiven(_menuCharacterColor, characterColor);
    setIfGiven(_menuFooterImage, footerImage);
    setIfGiven(_menuCancelButtonImage, cancelButtonImage);
    setIfGiven(_menuCancelButtonTitleColor, cancelButtonTitleColor);
}

void VVSocialShareTheme::setAuthorizeViewThemeWithGoBackImage(const Image& goBackImage)
{
    setIfGiven(_goBackImage, goBackImage);
}

void VVSocialShareTheme::setEidtViewThemeWithBackgroundColor(const Colour& backgroundColor, const Colour& textViewBackgroundColor,
    const Colour& characterColor)
{
    setIfGiven(_editBackgroundColor, backgroundColor);
    setIfGiven(_textViewBackgroundColor, textViewBackgroundColor);
    setIfGiven(_editCharacterColor, characterColor);
}

// The facade's setter lives with the theme it stores.
void VVSocialShareSDK::setSocialShareTheme(std::shared_ptr<VVSocialShareTheme> theme)
{
    // Stores the pointer as given, nil included. The theme is shared, not copied, so later changes
    // made through the host's pointer reach the configuration too.
    VVSocialShareConfig::currentConfig()->theme = std::move(theme);
}

} // namespace share
