/*
 * Loads web pictures into image views and buttons through the shared WdWebDataManager. Each view
 * has at most one live WebImageLoad, found through a table per view type that maps the view's
 * address to a weak pointer. The load acts as the manager's delegate, remembers the address wanted
 * now, and shows only answers for that address. setImageWithURL cancels the previous load, puts up
 * the placeholder and asks the manager again with the same load object. A load keeps its view
 * alive while the manager keeps the load, and table entries lapse once it is released.
 */
#include "toolkit/web-cache/web_cache_views.h"

#include "platform/ui/control.h"
#include "platform/ui/image_named.h"
#include "toolkit/web-cache/web_data_manager.h"

#include <unordered_map>

namespace toolkit {

namespace {

bool sameAddress(const std::shared_ptr<ns::URL>& a, const std::shared_ptr<ns::URL>& b)
{
    // A null on either side counts as different, so a cancelled load, whose m_wanted is null,
    // ignores every answer.
    return a && b && a->absoluteString() == b->absoluteString();
}

// Waits for the manager on behalf of one view, and remembers which address the view wants now.
// It keeps the view alive while the manager keeps it (while an answer is due), as a waiting
// view would be kept.
template <class V>
class WebImageLoad final : public WdWebDataManagerDelegate {
public:
    explicit WebImageLoad(std::shared_ptr<V> view) : m_view(std::move(view)) { }

    void webDataManagerDidFinishWithData(WdWebDataManager&, const std::shared_ptr<ns::Data>& data, const std::shared_ptr<ns::URL>& url, bool) override
    {
        // A lookup of an earlier address may still answer after the view moved on.
        if (!sameAddress(url, m_wanted) || !data)
            return;
        // imageWithData may give null. An image view then shows no image, while the button
        // overload leaves the button's image as it was.
        show(*m_view, cg::Image::imageWithData(*data));
    }

    std::shared_ptr<ns::URL> m_wanted;

private:
    static void show(ui::ImageView& view, std::shared_ptr<cg::Image> image) { view.setImage(std::move(image)); }
    static void show(ui::Button& button, std::shared_ptr<cg::Image> image)
    {
        if (image)
            button.setImage(std::move(image), ui::ControlStateNormal);
    }

    std::shared_ptr<V> m_view;
};

// The load of each view that has one under way; entries of finished loads lapse.
template <class V>
std::unordered_map<const V*, std::weak_ptr<WebImageLoad<V>>>& loads()
{
    // One table per view type, shared by all views of that type. Entries are raw addresses, and
    // the load itself is held only weakly.
    static std::unordered_map<const V*, std::weak_ptr<WebImageLoad<V>>> table;
    return table;
}

template <class V>
std::shared_ptr<WebImageLoad<V>> currentLoad(const V& view)
{
    auto& table = loads<V>();
    auto found = table.find(&view);
    // An expired entry reads the same as no entry.
    return found == table.end() ? nullptr : found->second.lock();
}

template <class V>
std::shared_ptr<WebImageLoad<V>> loadFor(V& view)
{
    if (auto load = currentLoad(view))
        return load;
    auto& table = loads<V>();
    // Expired entries are swept only here, when a new load has to be made.
    std::erase_if(table, [](auto& entry) { return entry.second.expired(); });
    auto load = std::make_shared<WebImageLoad<V>>(std::static_pointer_cast<V>(view.shared()));
    // The table holds the load weakly; the manager's reference is what keeps it alive.
    table[&view] = load;
    return load;
}

template <class V>
void cancelLoad(V& view)
{
    if (auto load = currentLoad(view)) {
        // Clearing m_wanted first drops any answer still on its way, even one cancelForDelegate no
        // longer stops.
        load->m_wanted = nullptr;
        WdWebDataManager::sharedManager()->cancelForDelegate(load.get());
    }
}

template <class V>
void startLoad(V& view, const std::shared_ptr<ns::URL>& url, bool refreshCache)
{
    // With no address, no load starts, and the view keeps whatever image it has (the placeholder,
    // if one was given).
    if (!url)
        return;
    auto load = loadFor(view);
    // The same load is reused, so a late answer for the old address is filtered out by
    // sameAddress.
    load->m_wanted = url;
    WdWebDataManager::sharedManager()->downloadWithURL(url, load, refreshCache);
}

std::shared_ptr<ns::URL> urlFromText(const std::optional<std::string>& text)
{
    // URLWithString may give null for text it cannot parse; startLoad then does nothing.
    return text ? ns::URL::URLWithString(*text) : nullptr;
}

} // namespace

std::shared_ptr<ui::ImageView> imageViewWithURL(const cg::Rect& frame, const std::optional<std::string>& url,
    std::shared_ptr<cg::Image> placeholder)
{
    auto view = ui::ImageView::create(frame);
    setImageWithURL(*view, urlFromText(url), false, std::move(placeholder));
    return view;
}

std::shared_ptr<ui::ImageView> imageViewWithURL(const cg::Rect& frame, const std::optional<std::string>& url)
{
    return imageViewWithURL(frame, url, ui::imageNamed("default_logo.png"));
}

void setImageWithURL(ui::ImageView& view, const std::shared_ptr<ns::URL>& url, bool refreshCache, std::shared_ptr<cg::Image> placeholder)
{
    cancelLoad(view);
    // For an image view, a null placeholder keeps the current image. For a button, the placeholder
    // is set even when null.
    if (placeholder)
        view.setImage(std::move(placeholder));
    startLoad(view, url, refreshCache);
}

void cancelCurrentImageLoad(ui::ImageView& view)
{
    cancelLoad(view);
}

std::shared_ptr<ui::Button> buttonWithURL(const cg::Rect& frame, const std::optional<std::string>& url)
{
    auto button = ui::Button::create(frame);
    setImageWithURL(*button, urlFromText(url), false, ui::imageNamed("deafault_logo.png"));
    return button;
}

void setImageWithURL(ui::Button& button, const std::shared_ptr<ns::URL>& url, bool refreshCache, std::shared_ptr<cg::Image> placeholder)
{
    cancelLoad(button);
    button.setImage(std::move(placeholder), ui::ControlStateNormal);
    startLoad(button, url, refreshCache);
}

void cancelCurrentImageLoad(ui::Button& button)
{
    cancelLoad(button);
}

} // namespace toolkit
