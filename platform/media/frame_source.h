// What a camera stand-in sees: a scene (a picture stands for the whole scene a phone held upright
// sees), from a picture file, a folder of pictures played in name order, or one made in memory.
//
// For: the capture session's frames (which turn the scene into landscape sensor frames) and the
// picker's stills. Not for: decoding pictures in general (cg::Bitmap::decode; PGM is read here
// because cameras and test tools write it).
// Rules: the scene may be replaced from the main thread at any time (tests do so mid-run); each
// frame takes the next picture of a sequence, looping at its end.
#pragma once

#include "platform/graphics/bitmap.h"

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace media {

// A binary PGM ("P5", maximum value up to 255) as a grey bitmap. Nil for a bad header, a maximum
// above 255, or too few pixel bytes.
std::shared_ptr<cg::Bitmap> readPGM(std::span<const uint8_t> bytes);
// A picture file: PNG, JPEG or PGM by content. Nil when it cannot be read.
std::shared_ptr<cg::Bitmap> readPictureFile(const std::string& path);

class FrameSource {
public:
    static std::shared_ptr<FrameSource> picture(std::shared_ptr<cg::Bitmap> scene);
    static std::shared_ptr<FrameSource> sequence(std::vector<std::shared_ptr<cg::Bitmap>> scenes);
    // A picture file, or a folder whose readable pictures play in name order. Nil when nothing
    // could be read.
    static std::shared_ptr<FrameSource> fromPath(const std::string& path);
    // What the camera sees with nothing set: an even grey.
    static std::shared_ptr<FrameSource> emptyScene();

    // The scene for the next frame (advances a sequence).
    std::shared_ptr<cg::Bitmap> nextScene();
    // The scene now, without advancing.
    std::shared_ptr<cg::Bitmap> currentScene() const;
    void setScenes(std::vector<std::shared_ptr<cg::Bitmap>> scenes);

    struct Token { };
    FrameSource(Token, std::vector<std::shared_ptr<cg::Bitmap>> scenes) : m_scenes(std::move(scenes)) { }

private:
    mutable std::mutex m_lock;
    std::vector<std::shared_ptr<cg::Bitmap>> m_scenes;
    size_t m_next = 0;
    size_t m_current = 0;
};

// The landscape sensor frame (width x height) a camera held upright makes of an upright scene,
// stored turned a quarter turn, as the platform's "Right" orientation shows it upright again.
// The scene fits the whole frame (aspect fit, centred, never cropped; around it the picture's
// plain background, the mean of its edge pixels) unless what stands out from that background
// (the code, the label) would then reach past `aim` (normalised frame coordinates): then that
// part shows whole in the middle of the aim with a little room, no larger than before, the
// picture's plain margins free to fall outside.
std::shared_ptr<cg::Bitmap> sensorFrameFromScene(const cg::Bitmap& scene, int width, int height,
    const cg::Rect& aim = cg::RectMake(0, 0, 1, 1));

} // namespace media
