/*
 * Builds and reads two-plane 4:2:0 pixel buffers: a full-size luma plane and a half-size plane of
 * interleaved Cb/Cr pairs, each row padded to a stride. from converts an RGB bitmap into such a
 * buffer, and pictureFromPixelBuffer converts one back to packed RGB. Plane memory can be reached
 * only between lockBaseAddress and unlockBaseAddress, which keep a lock count. SampleBuffer pairs
 * a buffer with a presentation time.
 */
#include "platform/media/pixel_buffer.h"

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Rounds up to a multiple of 16: 100 gives 112, and 16 stays 16.
size_t cameraStride(int width) { return (size_t(width) + 15) / 16 * 16; }

// Rounds to the nearest integer and clamps to 0..255, so -3.2 gives 0 and 255.6 gives 255.
uint8_t clampByte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

} // namespace

PixelBuffer::PixelBuffer(Token, int width, int height, std::vector<Plane> planes)
    : m_width(width)
    , m_height(height)
    , m_planes(std::move(planes))
{
}

PixelBuffer::~PixelBuffer() = default;

std::shared_ptr<PixelBuffer> PixelBuffer::create420v(int width, int height, size_t lumaStride, size_t chromaStride)
{
    if (width <= 0 || height <= 0 || width > cg::Bitmap::maximumDimension || height > cg::Bitmap::maximumDimension)
        return nullptr;
    // Chroma sizes round up, so odd sizes keep a last column and row: width 5 gives 3 chroma
    // pairs.
    int cw = (width + 1) / 2, ch = (height + 1) / 2;
    // A requested stride below the padded minimum is raised; a chroma row holds two bytes per
    // pair, hence 2 * cw.
    lumaStride = std::max(lumaStride, cameraStride(width));
    chromaStride = std::max(chromaStride, cameraStride(2 * cw));
    std::vector<Plane> planes;
    // Luma starts at 16 and chroma at 128, which decode to black.
    planes.push_back({ width, height, lumaStride, std::vector<uint8_t>(lumaStride * height, 16) });
    planes.push_back({ cw, ch, chromaStride, std::vector<uint8_t>(chromaStride * ch, 128) });
    return std::make_shared<PixelBuffer>(Token {}, width, height, std::move(planes));
}

std::shared_ptr<PixelBuffer> PixelBuffer::from(const cg::Bitmap& picture, size_t lumaStride, size_t chromaStride)
{
    int width = picture.width(), height = picture.height();
    auto buffer = create420v(width, height, lumaStride, chromaStride);
    if (!buffer)
        return nullptr;
    // Pictures in any other format are converted first, so the loops below can read three bytes
    // per pixel.
    auto rgb = picture.format() == cg::BitmapFormat::RGBPacked ? nullptr : picture.convertedTo(cg::BitmapFormat::RGBPacked);
    const cg::Bitmap& source = rgb ? *rgb : picture;
    const uint8_t* pixels = source.pixels().data();
    Plane& luma = buffer->m_planes[0];
    Plane& chroma = buffer->m_planes[1];
    auto rgbAt = [&](int x, int y, int c) { return double(pixels[source.bytesPerRow() * y + 3 * x + c]); };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double r = rgbAt(x, y, 0), g = rgbAt(x, y, 1), b = rgbAt(x, y, 2);
            // Video-range luma: black gives 16 and white gives 16 + 219 = 235.
            luma.bytes[luma.bytesPerRow * y + x] = clampByte(16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255);
        }
    // Each chroma pair serves a 2 x 2 block: the block's mean colour.
    for (int cy = 0; cy < chroma.height; ++cy)
        for (int cx = 0; cx < chroma.width; ++cx) {
            double r = 0, g = 0, b = 0;
            int n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    int x = 2 * cx + dx, y = 2 * cy + dy;
                    if (x >= width || y >= height)
                        continue;
                    r += rgbAt(x, y, 0), g += rgbAt(x, y, 1), b += rgbAt(x, y, 2), ++n;
                }
            // n counts only pixels inside the picture, so an edge block of an odd-sized image
            // averages one or two pixels and is never empty.
            r /= n, g /= n, b /= n;
            // Cb goes at the even offset and Cr at the next odd one; any grey (equal r, g and b)
            // gives 128 for both.
            chroma.bytes[chroma.bytesPerRow * cy + 2 * cx] = clampByte(128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255);
            chroma.bytes[chroma.bytesPerRow * cy + 2 * cx + 1] = clampByte(128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255);
        }
    return buffer;
}

// An out-of-range plane index answers 0 rather than failing.
int PixelBuffer::widthOfPlane(size_t plane) const { return plane < m_planes.size() ? m_planes[plane].width : 0; }
int PixelBuffer::heightOfPlane(size_t plane) const { return plane < m_planes.size() ? m_planes[plane].height : 0; }
size_t PixelBuffer::bytesPerRowOfPlane(size_t plane) const { return plane < m_planes.size() ? m_planes[plane].bytesPerRow : 0; }

const uint8_t* PixelBuffer::baseAddressOfPlane(size_t plane) const
{
    // Null unless the plane exists, is not marked null and the buffer holds at least one lock.
    if (plane >= m_planes.size() || m_planes[plane].null || m_locks.load() <= 0)
        return nullptr;
    return m_planes[plane].bytes.data();
}

int PixelBuffer::lockBaseAddress(unsigned)
{
    // When set, locking fails and the lock count is left unchanged.
    if (m_fails_to_lock)
        return -6660; // kCVReturnError
    ++m_locks;
    return 0;
}

int PixelBuffer::unlockBaseAddress(unsigned)
{
    // Unlocking with no lock held is refused, so the count never goes negative.
    if (m_locks.load() <= 0)
        return -6661;
    --m_locks;
    return 0;
}

std::shared_ptr<cg::Bitmap> pictureFromPixelBuffer(PixelBuffer& buffer)
{
    // Only 420v buffers with both planes are read; if locking fails, nothing is unlocked.
    if (buffer.pixelFormatType() != PixelFormat420v || buffer.planeCount() < 2 || buffer.lockBaseAddress(PixelBufferLockReadOnly) != 0)
        return nullptr;
    int width = buffer.width(), height = buffer.height();
    const uint8_t* luma = buffer.baseAddressOfPlane(0);
    const uint8_t* chroma = buffer.baseAddressOfPlane(1);
    std::shared_ptr<cg::Bitmap> picture;
    if (luma && chroma) {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        size_t ys = buffer.bytesPerRowOfPlane(0), cs = buffer.bytesPerRowOfPlane(1);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Inverse of the video range: luma 16 gives 0, and 235 gives about 255 before
                // clamping.
                double Y = 1.164383 * (luma[ys * y + x] - 16);
                // Each chroma pair serves the 2 x 2 block at (x/2, y/2).
                double cb = chroma[cs * (y / 2) + 2 * (x / 2)] - 128.0, cr = chroma[cs * (y / 2) + 2 * (x / 2) + 1] - 128.0;
                uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
                p[0] = clampByte(Y + 1.596027 * cr);
                p[1] = clampByte(Y - 0.391762 * cb - 0.812968 * cr);
                p[2] = clampByte(Y + 2.017232 * cb);
            }
        picture = cg::Bitmap::create(width, height, cg::BitmapFormat::RGBPacked, rgb);
    }
    // Reached on every path after a successful lock, including when a plane address came back
    // null.
    buffer.unlockBaseAddress(PixelBufferLockReadOnly);
    return picture;
}

std::shared_ptr<SampleBuffer> SampleBuffer::create(std::shared_ptr<PixelBuffer> image, double presentationTime)
{
    return std::make_shared<SampleBuffer>(Token {}, std::move(image), presentationTime);
}

} // namespace media
