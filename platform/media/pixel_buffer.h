// Camera frames as the capture pipeline hands them on (the platform's CVPixelBuffer and
// CMSampleBuffer), as stand-ins.
//
// For: '420v' frames (bi-planar 4:2:0, video range: a luma plane, then one plane of Cb, Cr pairs
// at half width and half height) with padded row strides, read under a read-only lock; sample
// buffers that carry one frame each.
// Not for: drawing (turn a frame into a picture with `pictureFromPixelBuffer`).
// Rules:
//  - A pixel buffer is immutable once made and may be read from any thread while locked; lock and
//    unlock are counted, and a test can make the lock fail or a plane's address be null.
//  - A sample buffer answers the checks a frame's reader makes (one sample, valid, data ready,
//    an image buffer); tests make any of them fail.
#pragma once

#include "platform/graphics/bitmap.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace media {

constexpr uint32_t pixelFormatCode(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 | uint32_t(uint8_t(d));
}
// kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange.
inline constexpr uint32_t PixelFormat420v = pixelFormatCode('4', '2', '0', 'v');
inline constexpr unsigned PixelBufferLockReadOnly = 1;

class PixelBuffer {
public:
    // A '420v' frame of `width` x `height` with rows of at least the given strides (0: packed to
    // the width rounded up to a multiple of 16, as the camera does), filled with black.
    static std::shared_ptr<PixelBuffer> create420v(int width, int height, size_t lumaStride = 0, size_t chromaStride = 0);
    // The picture (any layout) as a '420v' frame of its size, BT.601 video range.
    static std::shared_ptr<PixelBuffer> from(const cg::Bitmap& picture, size_t lumaStride = 0, size_t chromaStride = 0);

    uint32_t pixelFormatType() const { return m_format; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    size_t planeCount() const { return m_planes.size(); }
    int widthOfPlane(size_t plane) const;
    int heightOfPlane(size_t plane) const;
    size_t bytesPerRowOfPlane(size_t plane) const;
    // Null unless locked, or for a plane made null by a test.
    const uint8_t* baseAddressOfPlane(size_t plane) const;
    // 0 on success.
    int lockBaseAddress(unsigned flags);
    int unlockBaseAddress(unsigned flags);
    int lockCount() const { return m_locks.load(); }

    // Writable bytes of a plane, for the code that fills a new frame.
    uint8_t* mutablePlane(size_t plane) { return m_planes.at(plane).bytes.data(); }

    // Test hooks.
    void setFailsToLock(bool fails) { m_fails_to_lock = fails; }
    void setPlaneAddressNull(size_t plane) { m_planes.at(plane).null = true; }
    void setPixelFormatType(uint32_t format) { m_format = format; }
    void dropPlanes() { m_planes.clear(); }

    struct Plane {
        int width, height;
        size_t bytesPerRow;
        std::vector<uint8_t> bytes;
        bool null = false;
    };
    struct Token { };
    PixelBuffer(Token, int width, int height, std::vector<Plane> planes);
    ~PixelBuffer();

private:
    int m_width, m_height;
    uint32_t m_format = PixelFormat420v;
    std::vector<Plane> m_planes;
    std::atomic<int> m_locks { 0 };
    bool m_fails_to_lock = false;
};

// The frame as a colour picture (RGB, no alpha), converted with BT.601 video range.
std::shared_ptr<cg::Bitmap> pictureFromPixelBuffer(PixelBuffer& buffer);

class SampleBuffer {
public:
    static std::shared_ptr<SampleBuffer> create(std::shared_ptr<PixelBuffer> image, double presentationTime = 0);

    long numSamples() const { return m_samples; }
    bool isValid() const { return m_valid; }
    bool dataIsReady() const { return m_ready; }
    const std::shared_ptr<PixelBuffer>& imageBuffer() const { return m_image; }
    double presentationTime() const { return m_time; }

    // Test hooks: a sample that fails one of the checks.
    void setNumSamples(long samples) { m_samples = samples; }
    void setValid(bool valid) { m_valid = valid; }
    void setDataReady(bool ready) { m_ready = ready; }
    void removeImageBuffer() { m_image.reset(); }

    struct Token { };
    SampleBuffer(Token, std::shared_ptr<PixelBuffer> image, double time) : m_image(std::move(image)), m_time(time) { }

private:
    std::shared_ptr<PixelBuffer> m_image;
    double m_time;
    long m_samples = 1;
    bool m_valid = true;
    bool m_ready = true;
};

} // namespace media
