#include "platform/media/frame_source.h"

#include "platform/graphics/context.h"
#include "platform/ui/layer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace media {

namespace {

// Skips whitespace and comments; reads one unsigned decimal. False when there is none.
bool readHeaderNumber(std::span<const uint8_t> bytes, size_t& at, unsigned long& value)
{
    for (;;) {
        while (at < bytes.size() && std::isspace(bytes[at]))
            ++at;
        if (at < bytes.size() && bytes[at] == '#') {
            while (at < bytes.size() && bytes[at] != '\n')
                ++at;
            continue;
        }
        break;
    }
    if (at >= bytes.size() || !std::isdigit(bytes[at]))
        return false;
    value = 0;
    while (at < bytes.size() && std::isdigit(bytes[at])) {
        value = value * 10 + (bytes[at++] - '0');
        if (value > 1u << 20)
            return false;
    }
    return true;
}

} // namespace

std::shared_ptr<cg::Bitmap> readPGM(std::span<const uint8_t> bytes)
{
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '5')
        return nullptr;
    size_t at = 2;
    unsigned long width, height, maximum;
    if (!readHeaderNumber(bytes, at, width) || !readHeaderNumber(bytes, at, height) || !readHeaderNumber(bytes, at, maximum))
        return nullptr;
    // One whitespace byte ends the header.
    if (at >= bytes.size() || !std::isspace(bytes[at]))
        return nullptr;
    ++at;
    if (maximum == 0 || maximum > 255 || width == 0 || height == 0 || width > size_t(cg::Bitmap::maximumDimension)
        || height > size_t(cg::Bitmap::maximumDimension) || bytes.size() - at < width * height)
        return nullptr;
    std::vector<uint8_t> pixels(bytes.begin() + at, bytes.begin() + at + width * height);
    if (maximum != 255)
        for (auto& p : pixels)
            p = uint8_t(std::min<unsigned long>(255, (p * 255ul + maximum / 2) / maximum));
    return cg::Bitmap::create(int(width), int(height), cg::BitmapFormat::Gray, pixels);
}

std::shared_ptr<cg::Bitmap> readPictureFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (auto pgm = readPGM(bytes))
        return pgm;
    return cg::Bitmap::decode(bytes);
}

std::shared_ptr<FrameSource> FrameSource::picture(std::shared_ptr<cg::Bitmap> scene)
{
    if (!scene)
        return nullptr;
    return std::make_shared<FrameSource>(Token {}, std::vector { std::move(scene) });
}

std::shared_ptr<FrameSource> FrameSource::sequence(std::vector<std::shared_ptr<cg::Bitmap>> scenes)
{
    std::erase(scenes, nullptr);
    if (scenes.empty())
        return nullptr;
    return std::make_shared<FrameSource>(Token {}, std::move(scenes));
}

std::shared_ptr<FrameSource> FrameSource::fromPath(const std::string& path)
{
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path, error))
            if (entry.is_regular_file())
                names.push_back(entry.path().string());
        std::sort(names.begin(), names.end());
        std::vector<std::shared_ptr<cg::Bitmap>> scenes;
        for (const auto& name : names)
            scenes.push_back(readPictureFile(name));
        return sequence(std::move(scenes));
    }
    return picture(readPictureFile(path));
}

std::shared_ptr<FrameSource> FrameSource::emptyScene()
{
    std::vector<uint8_t> grey(48 * 64, 128);
    return picture(cg::Bitmap::create(48, 64, cg::BitmapFormat::Gray, grey));
}

std::shared_ptr<cg::Bitmap> FrameSource::nextScene()
{
    std::lock_guard guard(m_lock);
    m_current = m_next % m_scenes.size();
    m_next = m_current + 1;
    return m_scenes[m_current];
}

std::shared_ptr<cg::Bitmap> FrameSource::currentScene() const
{
    std::lock_guard guard(m_lock);
    return m_scenes[m_current % m_scenes.size()];
}

void FrameSource::setScenes(std::vector<std::shared_ptr<cg::Bitmap>> scenes)
{
    std::erase(scenes, nullptr);
    if (scenes.empty())
        return;
    std::lock_guard guard(m_lock);
    m_scenes = std::move(scenes);
    m_next = m_current = 0;
}

namespace {

// What lies around a picture in the scene: the mean colour of the picture's outermost pixels (a
// label's paper, a table top), opaque.
cg::Color plainBackground(const cg::Bitmap& picture)
{
    int w = picture.width(), h = picture.height();
    double red = 0, green = 0, blue = 0;
    size_t count = 0;
    auto add = [&](int x, int y) {
        cg::Color c = picture.colorAtPixel(x, y);
        red += c.red, green += c.green, blue += c.blue;
        ++count;
    };
    for (int x = 0; x < w; ++x) {
        add(x, 0);
        if (h > 1)
            add(x, h - 1);
    }
    for (int y = 1; y + 1 < h; ++y) {
        add(0, y);
        if (w > 1)
            add(w - 1, y);
    }
    if (count == 0)
        return cg::Color(0.5, 0.5, 0.5, 1);
    return cg::Color(red / count, green / count, blue / count, 1);
}

// The part of a picture that is not its plain background (top-left origin, pixels): where the
// code, the label or the text lies. The whole picture when nothing stands out.
cg::Rect contentBounds(const cg::Bitmap& picture, const cg::Color& background)
{
    int w = picture.width(), h = picture.height();
    auto stands = [&](int x, int y) {
        cg::Color c = picture.colorAtPixel(x, y);
        return std::max({ std::abs(c.red - background.red), std::abs(c.green - background.green), std::abs(c.blue - background.blue) }) > 0.2;
    };
    auto rowStands = [&](int y, int from, int to) {
        for (int x = from; x < to; ++x)
            if (stands(x, y))
                return true;
        return false;
    };
    auto columnStands = [&](int x, int from, int to) {
        for (int y = from; y < to; ++y)
            if (stands(x, y))
                return true;
        return false;
    };
    int top = 0;
    while (top < h && !rowStands(top, 0, w))
        ++top;
    if (top == h)
        return cg::RectMake(0, 0, w, h);
    int bottom = h;
    while (bottom > top + 1 && !rowStands(bottom - 1, 0, w))
        --bottom;
    int left = 0;
    while (left < w && !columnStands(left, top, bottom))
        ++left;
    int right = w;
    while (right > left + 1 && !columnStands(right - 1, top, bottom))
        --right;
    return cg::RectMake(left, top, right - left, bottom - top);
}

} // namespace

std::shared_ptr<cg::Bitmap> sensorFrameFromScene(const cg::Bitmap& scene, int width, int height, const cg::Rect& aim)
{
    // Portrait: height x width, on the scene's plain background. The context counts y upward.
    auto portrait = cg::Context::bitmapContext(height, width, cg::BitmapFormat::RGBNoAlpha);
    if (!portrait)
        return nullptr;
    cg::Color background = plainBackground(scene);
    portrait->setFillColor(background);
    portrait->fillRect(cg::RectMake(0, 0, height, width));
    cg::Rect whole = cg::RectMake(0, 0, 1, 1);
    cg::Rect within = cg::RectIntersection(cg::RectStandardize(aim), whole);
    if (cg::RectIsEmpty(within))
        within = whole;
    // The aim upright: frame x runs down the picture, frame y from its right edge to its left.
    double top = within.origin.x * width, right = within.origin.y * height;
    double across = within.size.height * height, down = within.size.width * width;
    cg::Rect area = cg::RectMake(height - right - across, width - top - down, across, down);
    // Held back far enough for the whole scene to fill the frame, the picture's middle ahead; when
    // what stands out in it (the code, the label) would then reach past the aim, the phone is
    // held further back and turned to it, so that it shows whole in the middle of the aim with a
    // little room around (a thirty-second of the aim each way). The picture's plain margins may
    // fall outside: they look as the background around them does.
    double W = scene.width(), H = scene.height();
    cg::Rect fit = ui::rectForContentMode(ui::ContentMode::ScaleAspectFit, cg::SizeMake(W, H), cg::RectMake(0, 0, height, width));
    double scale = fit.size.width / W;
    cg::Rect content = contentBounds(scene, background);
    auto placed = [&](const cg::Rect& at, double s) {
        return cg::RectMake(at.origin.x + content.origin.x * s, at.origin.y + (H - cg::RectGetMaxY(content)) * s, content.size.width * s,
            content.size.height * s);
    };
    if (!cg::RectContainsRect(cg::RectInset(area, -0.5, -0.5), placed(fit, scale))) {
        cg::Rect room = cg::RectInset(area, area.size.width / 32, area.size.height / 32);
        scale = std::min({ scale, room.size.width / content.size.width, room.size.height / content.size.height });
        fit = cg::RectMake(cg::RectGetMidX(area) - cg::RectGetMidX(content) * scale, cg::RectGetMidY(area) - (H - cg::RectGetMidY(content)) * scale,
            W * scale, H * scale);
    }
    portrait->drawImage(fit, scene);
    auto upright = portrait->makeImage(); // the bitmap context is y-up; drawImage keeps the scene upright
    std::vector<uint8_t> frame(size_t(width) * height * 3);
    const uint8_t* source = upright->pixels().data();
    size_t stride = upright->bytesPerRow();
    // Stored turned: frame (x, y) is the upright picture's (height - 1 - y, x).
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, source + stride * x + 4 * size_t(height - 1 - y), 4);
            uint8_t* out = &frame[(size_t(y) * width + x) * 3];
            out[0] = uint8_t(pixel >> 16), out[1] = uint8_t(pixel >> 8), out[2] = uint8_t(pixel);
        }
    return cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, frame);
}

} // namespace media
