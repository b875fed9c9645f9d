/*
 * Image view and button that show a placeholder, then a remote picture from the shared loader.
 * Setting an address first asks for the cached picture; when there is none the widget stays on the
 * placeholder, registered as an observer, and swaps in the picture when the loader's notification
 * for its current address arrives, telling its weak delegate. Each widget drops its loader
 * registrations on a new address, on cancel and on destruction.
 */
#include "toolkit/image-cache/lc_image_views.h"

#include "platform/foundation/collections.h"

namespace toolkit {

namespace {

bool isCurrent(const std::shared_ptr<ns::Notification>& note, const std::shared_ptr<ns::URL>& current)
{
    // Null at any step, or no current address, answers false.
    auto info = note ? note->userInfo() : nullptr;
    auto url = info ? ns::as<ns::URL>(info->objectForKey("imageURL")) : nullptr;
    // Comparing absolute strings drops notifications for an address the widget has since moved
    // away from.
    return url && current && url->absoluteString() == current->absoluteString();
}

std::shared_ptr<cg::Image> imageOf(const std::shared_ptr<ns::Notification>& note)
{
    // Called only after isCurrent, which has already checked the notification and its user info.
    auto value = ns::as<LcImageValue>(note->userInfo()->objectForKey("image"));
    return value ? value->image() : nullptr;
}

std::shared_ptr<ns::Error> errorOf(const std::shared_ptr<ns::Notification>& note)
{
    return ns::as<ns::Error>(note->userInfo()->objectForKey("error"));
}

} // namespace

// The image view.

std::shared_ptr<LcImageView> LcImageView::initWithPlaceholderImage(std::shared_ptr<cg::Image> placeholder,
    const std::shared_ptr<LcImageViewDelegate>& delegate)
{
    // The frame takes the placeholder's size, or a zero rect when there is none.
    std::shared_ptr<LcImageView> view(new LcImageView(placeholder ? cg::RectMake(0, 0, placeholder->size().width, placeholder->size().height) : cg::RectZero));
    view->m_placeholder = placeholder;
    view->m_delegate = delegate;
    view->setImage(std::move(placeholder));
    return view;
}

LcImageView::~LcImageView()
{
    // Removes every registration of this view on the shared loader.
    LcImageLoader::sharedImageLoader()->removeObserver(this);
}

void LcImageView::setImageURL(std::shared_ptr<ns::URL> url)
{
    auto loader = LcImageLoader::sharedImageLoader();
    if (m_image_url) {
        loader->removeObserver(this, *m_image_url);
        m_image_url = nullptr;
    }
    if (!url) {
        // No address: show the placeholder and load nothing.
        setImage(m_placeholder);
        return;
    }
    m_image_url = std::move(url);
    // Drops any remaining registration, so the view observes only the new address.
    loader->removeObserver(this);
    auto self = std::static_pointer_cast<LcImageView>(shared());
    // A cached picture shows at once and the delegate hears of it before setImageURL returns.
    if (auto image = loader->imageForURL(m_image_url, self)) {
        setImage(image);
        if (auto delegate = m_delegate.lock())
            delegate->imageViewLoadedImage(*this);
    } else {
        setImage(m_placeholder);
    }
}

void LcImageView::cancelImageLoad()
{
    if (!m_image_url)
        return;
    auto loader = LcImageLoader::sharedImageLoader();
    // Cancels the shared connection for this address, so other widgets waiting on it get no
    // notification either.
    loader->cancelLoadForURL(m_image_url);
    loader->removeObserver(this, *m_image_url);
}

void LcImageView::imageLoaderDidLoad(const std::shared_ptr<ns::Notification>& note)
{
    if (!isCurrent(note, m_image_url))
        return;
    setImage(imageOf(note));
    setNeedsDisplay();
    if (auto delegate = m_delegate.lock())
        delegate->imageViewLoadedImage(*this);
}

void LcImageView::imageLoaderDidFailToLoad(const std::shared_ptr<ns::Notification>& note)
{
    if (!isCurrent(note, m_image_url))
        return;
    // A failure leaves the placeholder in place.
    if (auto delegate = m_delegate.lock())
        delegate->imageViewFailedToLoadImage(*this, errorOf(note));
}

// The button.

std::shared_ptr<LcImageButton> LcImageButton::initWithPlaceholderImage(std::shared_ptr<cg::Image> placeholder,
    const std::shared_ptr<LcImageButtonDelegate>& delegate)
{
    // Unlike the view, the button starts with a zero frame whatever the placeholder.
    std::shared_ptr<LcImageButton> button(new LcImageButton(cg::RectZero));
    button->m_placeholder = placeholder;
    button->m_delegate = delegate;
    button->setImage(std::move(placeholder), ui::ControlStateNormal);
    return button;
}

LcImageButton::LcImageButton(const cg::Rect& frame)
    : Button(ui::ButtonType::Custom, frame)
{
}

LcImageButton::~LcImageButton()
{
    LcImageLoader::sharedImageLoader()->removeObserver(this);
}

void LcImageButton::setImageURL(std::shared_ptr<ns::URL> url)
{
    auto loader = LcImageLoader::sharedImageLoader();
    if (m_image_url) {
        loader->removeObserver(this, *m_image_url);
        m_image_url = nullptr;
    }
    if (!url) {
        setImage(m_placeholder, ui::ControlStateNormal);
        return;
    }
    m_image_url = std::move(url);
    auto self = std::static_pointer_cast<LcImageButton>(shared());
    // As in the view: a cached picture at once, else the placeholder while this button is
    // registered for the address.
    if (auto image = loader->imageForURL(m_image_url, self))
        setImage(image, ui::ControlStateNormal);
    else
        setImage(m_placeholder, ui::ControlStateNormal);
}

void LcImageButton::cancelImageLoad()
{
    if (!m_image_url)
        return;
    auto loader = LcImageLoader::sharedImageLoader();
    loader->cancelLoadForURL(m_image_url);
    loader->removeObserver(this, *m_image_url);
}

void LcImageButton::imageLoaderDidLoad(const std::shared_ptr<ns::Notification>& note)
{
    if (!isCurrent(note, m_image_url))
        return;
    setImage(imageOf(note), ui::ControlStateNormal);
    setNeedsDisplay();
    if (auto delegate = m_delegate.lock())
        delegate->imageButtonLoadedImage(*this);
}

void LcImageButton::imageLoaderDidFailToLoad(const std::shared_ptr<ns::Notification>& note)
{
    if (!isCurrent(note, m_image_url))
        return;
    if (auto delegate = m_delegate.lock())
        delegate->imageButtonFailedToLoadImage(*this, errorOf(note));
}

} // namespace toolkit
