// LcImageView and LcImageButton: an image view and a button that show a remote picture through
// the shared LcImageLoader, with a placeholder until it is there.
//
// For: list rows and tiles that show pictures by address.
// Not for: the web data cache's views (web_cache_views.h), which the screens use.
// Rules:
//  - Main thread only. The delegate is not owned.
//  - A picture from the cache shows at once; else the placeholder shows until the loader's
//    notification for the current address arrives (notifications of an older address are
//    ignored). A nil address shows the placeholder and stops the notifications.
#pragma once

#include "toolkit/image-cache/lc_image_loader.h"

#include "platform/ui/button.h"
#include "platform/ui/image_view.h"

namespace toolkit {

class LcImageView;
class LcImageButton;

class LcImageViewDelegate {
public:
    virtual ~LcImageViewDelegate() = default;
    virtual void imageViewLoadedImage(LcImageView&) { }
    virtual void imageViewFailedToLoadImage(LcImageView&, const std::shared_ptr<ns::Error>&) { }
};

class LcImageButtonDelegate {
public:
    virtual ~LcImageButtonDelegate() = default;
    virtual void imageButtonLoadedImage(LcImageButton&) { }
    virtual void imageButtonFailedToLoadImage(LcImageButton&, const std::shared_ptr<ns::Error>&) { }
};

class LcImageView final : public ui::ImageView, public LcImageLoaderObserver {
public:
    static std::shared_ptr<LcImageView> initWithPlaceholderImage(std::shared_ptr<cg::Image> placeholder,
        const std::shared_ptr<LcImageViewDelegate>& delegate = nullptr);
    ~LcImageView() override;
    std::string_view className() const override { return "LcImageView"; }

    const std::shared_ptr<ns::URL>& imageURL() const { return m_image_url; }
    void setImageURL(std::shared_ptr<ns::URL> url);
    void cancelImageLoad();
    const std::shared_ptr<cg::Image>& placeholderImage() const { return m_placeholder; }
    void setPlaceholderImage(std::shared_ptr<cg::Image> image) { m_placeholder = std::move(image); }
    std::shared_ptr<LcImageViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<LcImageViewDelegate>& delegate) { m_delegate = delegate; }

    void imageLoaderDidLoad(const std::shared_ptr<ns::Notification>& note) override;
    void imageLoaderDidFailToLoad(const std::shared_ptr<ns::Notification>& note) override;

private:
    using ui::ImageView::ImageView;

    std::shared_ptr<ns::URL> m_image_url;
    std::shared_ptr<cg::Image> m_placeholder;
    std::weak_ptr<LcImageViewDelegate> m_delegate;
};

class LcImageButton final : public ui::Button, public LcImageLoaderObserver {
public:
    static std::shared_ptr<LcImageButton> initWithPlaceholderImage(std::shared_ptr<cg::Image> placeholder,
        const std::shared_ptr<LcImageButtonDelegate>& delegate = nullptr);
    ~LcImageButton() override;
    std::string_view className() const override { return "LcImageButton"; }

    const std::shared_ptr<ns::URL>& imageURL() const { return m_image_url; }
    void setImageURL(std::shared_ptr<ns::URL> url);
    void cancelImageLoad();
    const std::shared_ptr<cg::Image>& placeholderImage() const { return m_placeholder; }
    void setPlaceholderImage(std::shared_ptr<cg::Image> image) { m_placeholder = std::move(image); }
    std::shared_ptr<LcImageButtonDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<LcImageButtonDelegate>& delegate) { m_delegate = delegate; }

    void imageLoaderDidLoad(const std::shared_ptr<ns::Notification>& note) override;
    void imageLoaderDidFailToLoad(const std::shared_ptr<ns::Notification>& note) override;

private:
    explicit LcImageButton(const cg::Rect& frame);

    std::shared_ptr<ns::URL> m_image_url;
    std::shared_ptr<cg::Image> m_placeholder;
    std::weak_ptr<LcImageButtonDelegate> m_delegate;
};

} // namespace toolkit
