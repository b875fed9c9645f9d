// VVSocialShareUtility: the kit's small helpers — URL parameters, form encoding, digests, the
// reachability test, the one error alert, bundle pictures, scaling and the top screen.
#pragma once

#include "share/share_objects.h"

#include "platform/foundation/date.h"
#include "platform/graphics/geometry.h"

#include <memory>
#include <string>
#include <string_view>

namespace cg {
class Image;
}

namespace ui {
class ViewController;
}

namespace share {

class VVSocialShareUtility {
public:
    // Pieces split at "&", then at "="; only pieces of exactly two components count. Keys stay
    // as they are; values lose their percent escapes, or keep their raw text when the escapes
    // do not decode. A later key wins.
    static std::shared_ptr<ns::Dictionary> parseURLParams(std::string_view query);
    static Text getValueStringFromUrl(std::string_view url, std::string_view param);
    static std::string md5HexDigest(std::string_view text);
    // Form encoding (UTF-8 only: the kit never asks for another encoding).
    static std::string encodeString(std::string_view text);
    static std::shared_ptr<ns::Date> getDateFromString(const Text& seconds);
    static bool isExistenceNetwork();
    static void showErrorAlertWithError(const std::shared_ptr<ns::Error>& error);
    static std::shared_ptr<cg::Image> getBundleSourceImage(const Text& name);
    static std::string getAuthErrorMsgWithCode(int code);
    static std::string getLocalErrorMsgWithCode(int code);
    static std::string getAPIErrorMsgWithCode(int code);
    static std::shared_ptr<cg::Image> imageWithImageSimple(const std::shared_ptr<cg::Image>& image, cg::Size size);
    static std::shared_ptr<ui::ViewController> getTopViewController();
};

// The picture at `address`, read with a plain blocking load (never on the main thread); nil when
// it cannot be read or decoded.
std::shared_ptr<cg::Image> readPictureAtAddress(const std::string& address);

// Reports a failure to `handler`, or shows it in the kit's alert when there is no handler.
void reportFailure(const ShareResultHandler& handler, const Text& shareType, const std::shared_ptr<ns::Error>& error);

} // namespace share
