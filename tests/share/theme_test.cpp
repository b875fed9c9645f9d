// The kit's theme: its defaults (pictures from the kit's resource bundle, black and white
// colours), group setters that change only what they are given, and the host's replacement,
// nil included.
#include "share_fixture.h"

#include "share/share_config.h"
#include "share/share_theme.h"

#include "platform/foundation/bundle.h"
#include "platform/graphics/bitmap.h"
#include "platform/graphics/image.h"

#include <filesystem>

namespace share {
namespace {

// Adds a temporary folder that can stand in as the application bundle.
class ThemeTest : public testing::ShareTest {
protected:
    // An application bundle whose kit resources hold only the header picture.
    void useBundleWithHeaderOnly()
    {
        // The kit's resources sit under VavarSocialShareSource.bundle/common_normal; only the
        // header picture is placed there, copied from the sources' Icon.png.
        auto folder = std::filesystem::path(m_bundle.path()) / "VavarSocialShareSource.bundle" / "common_normal";
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::filesystem::path(diru::testing::sourceDirectory()) / "resources" / "Icon.png", folder / "VVSocialShareHeader.png");
        // The theme loads its pictures from the application's bundle, so this must be set before
        // the theme is made.
        m_app.setBundle(ns::Bundle::bundleWithPath(m_bundle.path()));
    }

    diru::testing::TemporaryDirectory m_bundle;
};

TEST_F(ThemeTest, DefaultsComeFromTheKitBundleAndTheNamedColours)
{
    useBundleWithHeaderOnly();
    auto theme = VVSocialShareTheme::newTheme();
    // Only the header picture exists, so only this getter finds one.
    EXPECT_TRUE(theme->headerImage());
    // The other pictures are missing from this bundle: nil, not an empty picture.
    EXPECT_FALSE(theme->headerButtonImage());
    EXPECT_FALSE(theme->headerIcon());
    EXPECT_FALSE(theme->menuFooterImage());
    EXPECT_FALSE(theme->menuCancelButtonImage());
    EXPECT_FALSE(theme->goBackImage());
    const auto black = cg::Color::blackColor();
    const auto white = cg::Color::whiteColor();
    EXPECT_EQ(theme->headerTitleColor(), black);
    EXPECT_EQ(theme->headerButtonTitleColor(), black);
    EXPECT_EQ(theme->menuBackgroundColor(), white);
    EXPECT_EQ(theme->menuCharacterColor(), black);
    EXPECT_EQ(theme->menuCancelButtonTitleColor(), black);
    EXPECT_EQ(theme->editBackgroundColor(), white);
    EXPECT_EQ(theme->textViewBackgroundColor(), white);
    EXPECT_EQ(theme->editCharacterColor(), black);

    // The configuration makes one when it is made.
    VVSocialShareConfig::destroyConfig();
    // A fresh configuration builds its own theme from the same bundle, so its header picture is
    // found as well.
    auto config = VVSocialShareConfig::currentConfig();
    ASSERT_TRUE(config->theme);
    EXPECT_TRUE(config->theme->headerImage());
}

TEST_F(ThemeTest, GroupSettersChangeOnlyWhatTheyAreGiven)
{
    auto theme = VVSocialShareTheme::newTheme();
    const cg::Color red(1, 0, 0, 1);
    const cg::Color blue(0, 0, 1, 1);
    auto picture = cg::Image::imageWithCGImage(cg::Bitmap::create(4, 4, cg::BitmapFormat::ARGBPremultiplied));
    // A copy taken before any setter, to check that the pictures not given stay as they were.
    auto before = *theme;

    // A nil picture or empty colour means "leave as is": only the title colour changes, and the
    // button title colour keeps its black default.
    theme->setHeaderThemeWithBackgroundImage(nullptr, red, nullptr, std::nullopt);
    EXPECT_EQ(theme->headerTitleColor(), red);
    EXPECT_EQ(theme->headerImage(), before.headerImage());
    EXPECT_EQ(theme->headerButtonImage(), before.headerButtonImage());
    EXPECT_EQ(theme->headerButtonTitleColor(), cg::Color::blackColor());

    // The checks show the argument order: header icon, background colour, character colour, footer
    // image, cancel button image, cancel title colour.
    theme->setShareMenuViewThemeOfThemeStyleWithHeaderIcon(picture, std::nullopt, blue, nullptr, picture, std::nullopt);
    EXPECT_EQ(theme->headerIcon(), picture);
    EXPECT_EQ(theme->menuBackgroundColor(), cg::Color::whiteColor());
    EXPECT_EQ(theme->menuCharacterColor(), blue);
    EXPECT_EQ(theme->menuFooterImage(), before.menuFooterImage());
    EXPECT_EQ(theme->menuCancelButtonImage(), picture);
    EXPECT_EQ(theme->menuCancelButtonTitleColor(), cg::Color::blackColor());

    // A nil go-back image keeps the old one; only a given picture replaces it.
    theme->setAuthorizeViewThemeWithGoBackImage(nullptr);
    EXPECT_EQ(theme->goBackImage(), before.goBackImage());
    theme->setAuthorizeViewThemeWithGoBackImage(picture);
    EXPECT_EQ(theme->goBackImage(), picture);

    // Only the middle colour, the text view background, is given.
    theme->setEidtViewThemeWithBackgroundColor(std::nullopt, red, std::nullopt);
    EXPECT_EQ(theme->editBackgroundColor(), cg::Color::whiteColor());
    EXPECT_EQ(theme->textViewBackgroundColor(), red);
    EXPECT_EQ(theme->editCharacterColor(), cg::Color::blackColor());
}

TEST_F(ThemeTest, TheHostReplacesTheThemeNilIncluded)
{
    auto mine = VVSocialShareTheme::newTheme();
    mine->setMenuCharacterColor(cg::Color(0, 0.5, 0, 1));
    // The configuration keeps the very object handed in, compared by pointer.
    VVSocialShareSDK::setSocialShareTheme(mine);
    EXPECT_EQ(VVSocialShareConfig::currentConfig()->theme, mine);
    // Unlike the group setters, nil here replaces the theme rather than being ignored.
    VVSocialShareSDK::setSocialShareTheme(nullptr);
    EXPECT_FALSE(VVSocialShareConfig::currentConfig()->theme) << "kept as nil: screens draw without a theme";
}

} // namespace
} // namespace share
