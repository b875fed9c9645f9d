/*
 * Turns a camera frame's two planes into packed R, G, B rows, and defers that work behind a
 * CodeCVImage. UIImageWithOrientation starts the single conversion, queues it on a shared queue of
 * width 1 and returns a picture whose byte provider, asyncProviderGetBytePointer, waits for that
 * conversion through waitUntilConverted. convertCVtoRGB reads the frame from m_pixel_buffer,
 * stores the result in m_rgb, points libzbar's data at it and drops both the frame and the
 * operation. One lock guards the frame, the bytes, the sizes and the operation, but the pixel
 * arithmetic runs outside it.
 */
#include "reader/cv_image.h"

#include "platform/foundation/format.h"
#include "platform/foundation/log.h"
#include "reader/clock.h"

#include <algorithm>
#include <atomic>

namespace reader {

namespace {

// Counts every run of convertCVtoRGB, including runs that fail; conversionCount reads it.
std::atomic<long> conversions { 0 };

const std::shared_ptr<ns::OperationQueue>& conversionQueue()
{
    // Built once on first use. With a concurrency of one, conversions from all images run one
    // after another.
    static const std::shared_ptr<ns::OperationQueue> queue = [] {
        auto q = ns::OperationQueue::create();
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
    return queue;
}

// The fixed-point sums below can fall under 0 or over 255; this keeps each channel in a byte.
inline uint8_t clampToByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

bool convert420vToRGB(const uint8_t* luma, size_t lumaStride, const uint8_t* chroma, size_t chromaStride, int chromaRows,
    int width, int height, uint8_t* rgb)
{
    if (!luma || !chroma || width <= 0 || height <= 0)
        return false;
    // Each chroma pair serves two columns: an odd width still reads a whole last pair, and an
    // odd height a last chroma row.
    size_t chromaRowBytes = 2 * ((size_t(width) + 1) / 2);
    // Example: width 5 and height 5 need a luma stride of at least 5, a chroma stride of at least
    // 6 and 3 chroma rows.
    if (lumaStride < size_t(width) || chromaStride < chromaRowBytes || chromaRows < (height + 1) / 2)
        return false;
    for (int i = 0; i < height; ++i) {
        const uint8_t* y = luma + lumaStride * i;
        // Each pair of luma rows shares one chroma row of interleaved Cb, Cr pairs.
        const uint8_t* c = chroma + chromaStride * (i / 2);
        uint8_t* out = rgb + size_t(width) * 3 * i;
        for (int j = 0; j < width; ++j) {
            int cb = c[(j / 2) * 2], cr = c[(j / 2) * 2 + 1];
            // Fixed point scaled by 4096, with 2048 added for rounding; the 128 offset of Cb is
            // folded into the green and blue constants. Worked: Y=16, Cb=Cr=128 gives L=0 and
            // 2048/4096=0 in every channel; Y=235 gives L=1044411 and red (1044411+2048)/4096=255.
            int L = 4769 * y[j] - 76304;
            out[3 * j] = clampToByte((L + 6537 * (cr - 128) + 2048) / 4096);
            out[3 * j + 1] = clampToByte((L - 1604 * cb - 3329 * (cr - 128) + 207360) / 4096);
            out[3 * j + 2] = clampToByte((L + 8263 * cb - 1055616) / 4096);
        }
    }
    return true;
}

std::shared_ptr<CodeCVImage> CodeCVImage::create()
{
    zbar_image_t* image = zbar_image_create();
    // zbar_image_create hands back one reference and the wrapper's constructor adds a second;
    // dropping the first leaves the wrapper as the only holder.
    auto wrapper = std::make_shared<CodeCVImage>(CVToken {}, image);
    zbar_image_ref(image, -1);
    return wrapper;
}

CodeCVImage::~CodeCVImage()
{
    // The bytes handed to libzbar are ours: detach them before they go.
    setData(nullptr, 0);
}

long CodeCVImage::conversionCount() { return conversions.load(); }

std::shared_ptr<media::PixelBuffer> CodeCVImage::pixelBuffer() const
{
    std::lock_guard guard(m_lock);
    return m_pixel_buffer;
}

void CodeCVImage::setPixelBuffer(std::shared_ptr<media::PixelBuffer> buffer)
{
    std::lock_guard guard(m_lock);
    m_pixel_buffer = std::move(buffer);
}

const uint8_t* CodeCVImage::rgbBuffer() const
{
    std::lock_guard guard(m_lock);
    return m_has_rgb ? m_rgb.data() : nullptr;
}

void CodeCVImage::waitUntilConverted()
{
    // The operation is copied under the lock and waited on outside it, because convertCVtoRGB
    // needs the same lock to finish; the copy keeps the operation alive after convertCVtoRGB
    // resets m_conversion.
    std::shared_ptr<ns::Operation> conversion;
    {
        std::lock_guard guard(m_lock);
        conversion = m_conversion;
    }
    if (conversion)
        conversion->waitUntilFinished();
}

std::shared_ptr<cg::Image> CodeCVImage::UIImageWithOrientation(int orientation)
{
    std::shared_ptr<ns::Operation> start;
    {
        std::lock_guard guard(m_lock);
        // Only the first call creates a conversion; later calls skip straight to building a
        // picture over the same bytes.
        if (!m_conversion_started) {
            m_conversion_started = true;
            // The conversion lets go of the frame: its size is taken now and kept.
            if (m_pixel_buffer) {
                m_converted_width = m_pixel_buffer->width();
                m_converted_height = m_pixel_buffer->height();
            }
            // Published before anyone can read the picture, so every reader waits for it.
            std::weak_ptr<CodeCVImage> weak = std::static_pointer_cast<CodeCVImage>(self());
            // The block holds only a weak reference, so a queued conversion does not keep the
            // image alive; if the image is gone it does nothing.
            start = m_conversion = ns::BlockOperation::blockOperationWithBlock([weak] {
                if (auto image = weak.lock())
                    image->convertCVtoRGB();
            });
        }
    }
    if (start) {
        // At most one conversion waits at a time.
        conversionQueue()->waitUntilAllOperationsAreFinished();
        conversionQueue()->addOperation(start);
    }
    int width, height;
    {
        std::lock_guard guard(m_lock);
        width = m_converted_width;
        height = m_converted_height;
    }
    // Zero sizes mean there was no frame when the conversion started, so no picture is made.
    if (width <= 0 || height <= 0)
        return nullptr;
    // The provider's closures hold a strong reference, keeping this image and its bytes alive
    // until the bitmap's release closure drops it.
    auto keeper = std::static_pointer_cast<CodeCVImage>(self());
    auto bitmap = cg::Bitmap::createWithProvider(width, height, cg::BitmapFormat::RGBPacked, size_t(width) * 3,
        [keeper] { return keeper->asyncProviderGetBytePointer(); }, [keeper]() mutable { keeper.reset(); });
    if (!bitmap)
        return nullptr;
    // Orientations outside 0..7 are clamped to the nearer end.
    return cg::Image::imageWithCGImage(bitmap, 1.0, static_cast<cg::ImageOrientation>(std::clamp(orientation, 0, 7)));
}

void CodeCVImage::convertCVtoRGB()
{
    uint64_t t0 = clockTicks();
    // Any other format fails the assertion and clears the operation, leaving the frame in place
    // and m_has_rgb false.
    if (format() != FormatCV2P) {
        ns::assertFail("-[CodeCVImage convertCVtoRGB] format == zbar_fourcc('C','V','2','P')", __LINE__);
        std::lock_guard guard(m_lock);
        m_conversion.reset();
        return;
    }
    std::shared_ptr<media::PixelBuffer> buffer = pixelBuffer();
    std::vector<uint8_t> rgb;
    bool converted = false;
    // The frame is read without the lock held; only the copy of its pointer was taken under it.
    if (buffer && buffer->lockBaseAddress(media::PixelBufferLockReadOnly) == 0) {
        int width = buffer->width(), height = buffer->height();
        // One row more than width x height x 3 is allocated.
        rgb.resize(size_t(width) * 3 * (size_t(height) + 1));
        converted = convert420vToRGB(buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0), buffer->baseAddressOfPlane(1),
            buffer->bytesPerRowOfPlane(1), buffer->heightOfPlane(1), width, height, rgb.data());
        buffer->unlockBaseAddress(media::PixelBufferLockReadOnly);
    }
    ++conversions;
    ns::trace(ns::format("CodeCVImage: convert time %gs", elapsedSeconds(t0, clockTicks())));
    std::lock_guard guard(m_lock);
    // On failure m_rgb is left as it was, and asyncProviderGetBytePointer later fills it with
    // zeros.
    if (converted) {
        m_rgb = std::move(rgb);
        m_has_rgb = true;
        // libzbar's data points at m_rgb with the size captured when the conversion started; the
        // destructor detaches it before m_rgb is freed.
        setData(m_rgb.data(), size_t(m_converted_width) * m_converted_height * 3);
    }
    // The frame and the operation are dropped whether or not the conversion succeeded, so later
    // waits return at once.
    m_pixel_buffer.reset();
    m_conversion.reset();
}

std::span<const uint8_t> CodeCVImage::asyncProviderGetBytePointer()
{
    waitUntilConverted();
    std::lock_guard guard(m_lock);
    // Example: a 4x2 frame gives 24 bytes, so a converted m_rgb of 4 x 3 x 3 = 36 bytes is
    // returned cut to 24.
    size_t size = size_t(m_converted_width) * m_converted_height * 3;
    if (!m_has_rgb) {
        // Nothing could be converted: a black picture of the stated size, never a null one.
        m_rgb.assign(size, 0);
        m_has_rgb = true;
    }
    return std::span<const uint8_t>(m_rgb.data(), std::min(size, m_rgb.size()));
}

} // namespace reader
