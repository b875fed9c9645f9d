/*
 * Turns a picture name into a decoded image from a bundle, cached for the process. imageNamed runs
 * the name through parse, which refuses names that leave the bundle and splits off the extension
 * and any @2x. It then keys the cache by bundle path, normalised name and screen scale. On a miss,
 * load reads the file outside g_cache_lock, and only a found image is stored.
 */
#include "platform/ui/image_named.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/screen.h"

#include <map>
#include <mutex>
#include <string>
#include <optional>

namespace ui {

namespace {

// Ordered field by field through the defaulted <=>, as std::map needs.
struct CacheKey {
    std::string bundle;
    std::string name;
    int scale;
    auto operator<=>(const CacheKey&) const = default;
};

std::mutex g_cache_lock;
std::map<CacheKey, std::shared_ptr<cg::Image>>& cache()
{
    static std::map<CacheKey, std::shared_ptr<cg::Image>> images;
    return images;
}

// The name split into the stem without "@2x" and the extension ("png" when none is given).
struct FileName {
    std::string stem;
    std::string extension;
};

std::optional<FileName> parse(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    // Checks every slash-separated part, the last one included through `<=`: "a/../b" fails, while
    // "a..b" passes since only a whole part equal to ".." is refused.
    for (size_t start = 0; start <= name.size();) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        if (name.substr(start, end - start) == "..")
            return std::nullopt;
        start = end + 1;
    }
    FileName file { std::string(name), "png" };
    size_t slash = file.stem.rfind('/');
    size_t dot = file.stem.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        file.extension = file.stem.substr(dot + 1);
        file.stem.resize(dot);
    }
    if (file.stem.ends_with("@2x"))
        file.stem.resize(file.stem.size() - 3);
    // Refuses what is left empty, such as "@2x.png", and names ending in a slash or a dot
    // ("nav_bg.").
    if (file.stem.empty() || file.stem.back() == '/' || file.extension.empty())
        return std::nullopt;
    return file;
}

std::shared_ptr<cg::Image> load(const FileName& file, const ns::Bundle& bundle, int scale)
{
    std::string plain = file.stem + "." + file.extension;
    std::string doubled = file.stem + "@2x." + file.extension;
    if (scale == 2)
        std::swap(plain, doubled);
    // The file of the screen's scale first, then the other.
    for (const std::string& candidate : { plain, doubled }) {
        // A file that is found but does not decode falls through to the other candidate.
        if (auto path = bundle.pathForResource(candidate))
            if (auto image = cg::Image::imageWithContentsOfFile(*path))
                return image;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<cg::Image> imageNamed(std::string_view name)
{
    return imageNamed(name, *ns::Bundle::mainBundle());
}

std::shared_ptr<cg::Image> imageNamed(std::string_view name, const ns::Bundle& bundle)
{
    auto file = parse(name);
    if (!file)
        return nullptr;
    // Any scale but 1 counts as 2.
    int scale = Screen::mainScreen().scale() == 1 ? 1 : 2;
    CacheKey key { bundle.bundlePath(), file->stem + "." + file->extension, scale };
    {
        std::lock_guard lock(g_cache_lock);
        if (auto found = cache().find(key); found != cache().end())
            return found->second;
    }
    // Read outside the lock; when two threads race for one name, the first stored wins and both
    // answer it.
    auto image = load(*file, bundle, scale);
    if (!image)
        return nullptr;
    std::lock_guard lock(g_cache_lock);
    return cache().try_emplace(std::move(key), std::move(image)).first->second;
}

} // namespace ui
