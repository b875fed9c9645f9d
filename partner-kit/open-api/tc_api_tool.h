// TcApiTool: the kit's small services. The sign-on's scheme test, the SDK facts sent with every
// open-API call, the random key and character-wise token coding of the web login reply.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <memory>

namespace ns {
class Bundle;
}

namespace corvo {

class TcApiTool {
public:
    // YES when the main bundle's "CFBundleURLTypes" lists `scheme` (exactly) in a "CFBundleURLSchemes".
    static bool isRegistSchemeInfoPlistFile(const std::shared_ptr<ns::String>& scheme);
    // The same test on the Info.plist of `bundle` (the application's, where it is not the main one).
    static bool isRegistSchemeInfoPlistFile(const std::shared_ptr<ns::String>& scheme, const ns::Bundle& bundle);
    // "sdkv", "sdkp", "status_os", "status_machine", "status_version".
    static std::shared_ptr<ns::Dictionary> SDKInfo();
    // The hardware model; "i386" when the device gives none.
    static std::shared_ptr<ns::String> CROSDKdeviceMachine();
    // The Info.plist entry "corvoSDKResource" when it is a dictionary.
    static std::shared_ptr<ns::Dictionary> getAppDefinePath();

    // 2 to 16 (an even count) random lower-case hexadecimal digits.
    static std::shared_ptr<ns::String> random16Str();
    // Each UTF-16 code XORed with the repeating key, as lower-case hex ("0" padded below 16;
    // codes above 255 take more than two digits). nil for a nil text or an empty key.
    static std::shared_ptr<ns::String> encryAccessToken(const std::shared_ptr<ns::String>& text, const std::shared_ptr<ns::String>& key);
    // Undoes encryAccessToken for codes up to 255: each pair of hex digits XORed with the key
    // gives one character U+0000-U+00FF. nil for a nil text, an empty key or an odd length.
    static std::shared_ptr<ns::String> decodeAccessToken(const std::shared_ptr<ns::String>& text, const std::shared_ptr<ns::String>& key);
    // The byte of two hexadecimal digits; 0 unless the text has exactly two characters.
    static int NSString16toNSNumber(const std::shared_ptr<ns::String>& text);

    static std::shared_ptr<ns::String> GetURLWithParam(const std::shared_ptr<ns::String>& base, const std::shared_ptr<ns::Dictionary>& params);
    // The next number of the kit's own counter as decimal text, "1" first.
    static std::shared_ptr<ns::String> seq();
};

} // namespace corvo
