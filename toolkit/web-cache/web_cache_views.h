// Image views and buttons that show the picture of a web address through the web data
// manager: the screens' way to load courier logos and deal pictures.
//
// For: starting a view's load (with a placeholder shown meanwhile), replacing it when the view
// is reused for another address, and cancelling it.
// Not for: the loading and caching themselves (WdWebDataManager, WdDataCache).
// Rules: main thread only. A view shows only the picture of the address it asked for last: a
// picture of an earlier address that still arrives (from a lookup already under way when the
// view was reused or cancelled) is dropped. Data that is not a picture clears an image view's
// image; a button keeps its image then. Failures change nothing.
#pragma once

#include "platform/foundation/url.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

#include <memory>
#include <optional>
#include <string>

namespace toolkit {

// An image view showing the placeholder while the picture of `url` loads (nil text: no load).
std::shared_ptr<ui::ImageView> imageViewWithURL(const cg::Rect& frame, const std::optional<std::string>& url,
    std::shared_ptr<cg::Image> placeholder);
// The same with the placeholder "default_logo.png".
std::shared_ptr<ui::ImageView> imageViewWithURL(const cg::Rect& frame, const std::optional<std::string>& url);
// Cancels the view's earlier load, shows the placeholder when there is one (else the current
// image stays) and asks for the address unless it is nil.
void setImageWithURL(ui::ImageView& view, const std::shared_ptr<ns::URL>& url, bool refreshCache = false,
    std::shared_ptr<cg::Image> placeholder = nullptr);
void cancelCurrentImageLoad(ui::ImageView& view);

// A custom button with the placeholder "deafault_logo.png" while the picture of `url` loads.
std::shared_ptr<ui::Button> buttonWithURL(const cg::Rect& frame, const std::optional<std::string>& url);
// As for image views, except that the placeholder (nil included) always becomes the normal
// state's image.
void setImageWithURL(ui::Button& button, const std::shared_ptr<ns::URL>& url, bool refreshCache = false,
    std::shared_ptr<cg::Image> placeholder = nullptr);
void cancelCurrentImageLoad(ui::Button& button);

} // namespace toolkit
