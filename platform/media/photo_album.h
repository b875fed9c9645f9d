// media::writeImageToSavedPhotosAlbum: the device's saved photos album, as a stand-in.
//
// For: saving a picture the application made into the album every application on the device
// shares, and telling the caller on the main run loop whether it was saved.
// Not for: reading the album back as a library (the image picker's stand-in offers no browsing).
// Rules:
//  - The album is the folder `ns::sandbox::deviceDirectory()/photos`. Each picture is one PNG,
//    "IMG_0001.PNG", "IMG_0002.PNG"..., numbered after the highest already there under a lock
//    on the folder (flock), and written atomically, so other processes never see half a file
//    and two savers never take the same number.
//  - Callable from any thread. The file is written before the call returns; the completion
//    comes later, on the main run loop, with the picture and nil, or the picture and an error:
//    NSCocoaErrorDomain 513 (no permission, read-only) or 512 (any other failure, a nil
//    picture too), with the system's error underneath when there is one.
//  - Every picture saved is recorded (its path), for tests.
#pragma once

#include "platform/foundation/error.h"
#include "platform/graphics/image.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace media {

inline constexpr long FileWriteUnknownError = 512;
inline constexpr long FileWriteNoPermissionError = 513;

using SavedPhotosAlbumCompletion = std::function<void(const std::shared_ptr<cg::Image>& image, const std::shared_ptr<ns::Error>& error)>;

void writeImageToSavedPhotosAlbum(std::shared_ptr<cg::Image> image, SavedPhotosAlbumCompletion completion = {});

std::string savedPhotosAlbumDirectory();

// Test record: the paths of the pictures this process saved, oldest first.
std::vector<std::string> savedPhotos();
void resetSavedPhotosForTesting();

} // namespace media
