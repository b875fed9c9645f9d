// CodeCVImage: the image the capture reader delivers with each result, a CodeImage that also
// holds the camera frame it came from ('420v') and turns it into a colour picture on demand.
//
// For: the picture handed to the reader's delegate. The conversion is deferred: asking for the
// picture answers at once; the conversion runs on one process-wide queue of width 1, and the
// pixels reach whoever draws the picture when they are first read, waiting for the conversion.
// Not for: scanning (the capture reader scans the frame's luma plane itself).
// Rules:
//  - One conversion per image: later asks reuse its result and never touch the frame again (the
//    conversion lets go of it).
//  - A frame that cannot be converted (no planes, rows too short) gives a black picture of the
//    frame's size: the symbols still reach the delegate with a picture.
//  - Thread-safe: the conversion, the frame and the converted bytes are guarded by one lock; a
//    waiter holds its own reference on the conversion while it waits.
#pragma once

#include "platform/foundation/operation_queue.h"
#include "platform/media/pixel_buffer.h"
#include "reader/image.h"

#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace reader {

class CodeCVImage final : public CodeImage {
public:
    static std::shared_ptr<CodeCVImage> create();
    ~CodeCVImage() override;
    std::string_view className() const override { return "CodeCVImage"; }

    std::shared_ptr<media::PixelBuffer> pixelBuffer() const;
    void setPixelBuffer(std::shared_ptr<media::PixelBuffer> buffer);
    // The converted pixels (R, G, B rows), nil until converted or when the frame was not convertible.
    const uint8_t* rgbBuffer() const;
    void waitUntilConverted();
    std::shared_ptr<cg::Image> UIImageWithOrientation(int orientation) override;
    void convertCVtoRGB();
    // The data provider's read: waits for the conversion; the frame's size in bytes, zeros when
    // nothing could be converted.
    std::span<const uint8_t> asyncProviderGetBytePointer();

    // How many conversions ran in this process (for tests).
    static long conversionCount();

    struct CVToken { };
    CodeCVImage(CVToken, zbar_image_t* image) : CodeImage(image) { }

private:
    mutable std::mutex m_lock;
    std::shared_ptr<media::PixelBuffer> m_pixel_buffer;
    std::vector<uint8_t> m_rgb;           // width x 3 x (height + 1) once converted
    bool m_has_rgb = false;
    std::shared_ptr<ns::Operation> m_conversion;
    bool m_conversion_started = false;
    int m_converted_width = 0;
    int m_converted_height = 0;
};

// The conversion of one '420v' frame into R, G, B rows (width x 3 bytes each, no padding), the
// fixed-point BT.601 video-range arithmetic. False, writing nothing, for frames whose planes are
// missing or whose rows are too short for the width.
bool convert420vToRGB(const uint8_t* luma, size_t lumaStride, const uint8_t* chroma, size_t chromaStride, int chromaRows,
    int width, int height, uint8_t* rgb);

} // namespace reader
