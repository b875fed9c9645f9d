/*
 * Gives a media message a thumbnail by JPEG-encoding an image at quality 0.6, ignoring null images
 * and failed encodings.
 */
#include "connectors/palaver/pv_objects.h"

#include "platform/graphics/image.h"

namespace palaver {

void PVMediaMessage::setThumbImage(const std::shared_ptr<cg::Image>& image)
{
    if (!image)
        return;
    if (auto jpeg = cg::ImageJPEGRepresentation(image, 0.6))
        thumbData = jpeg;
}

} // namespace palaver
