/*
 * Gathers the kit's helpers, which keep no state except one counter. They scan a bundle's URL
 * types for an exact scheme, collect the SDK and device facts a request carries, make a random
 * hexadecimal key, and code text against that key with XOR, written as hex. encryAccessToken and
 * decodeAccessToken pair up: the first XORs each UTF-16 unit with the repeating key and prints
 * hex, and the second reads the pairs back through NSString16toNSNumber and XORs again. URL
 * building forwards to URLTools, and seq keeps the function-local counter.
 */
#include "partner-kit/open-api/tc_api_tool.h"

#include "partner-kit/open-api/url_escaping.h"

#include "platform/crypto/random.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device_record.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace corvo {

bool TcApiTool::isRegistSchemeInfoPlistFile(const std::shared_ptr<ns::String>& scheme)
{
    return isRegistSchemeInfoPlistFile(scheme, *ns::Bundle::mainBundle());
}

bool TcApiTool::isRegistSchemeInfoPlistFile(const std::shared_ptr<ns::String>& scheme, const ns::Bundle& bundle)
{
    // A nil scheme answers NO before the bundle is read.
    if (!scheme)
        return false;
    auto types = ns::as<ns::Array>(bundle.objectForInfoDictionaryKey("CFBundleURLTypes"));
    if (!types)
        return false;
    // Entries that are not dictionaries or have no schemes array are skipped, and non-string
    // schemes are passed over.
    for (const auto& type : *types) {
        auto dict = ns::as<ns::Dictionary>(type);
        auto schemes = dict ? dict->objectForKeyAs<ns::Array>("CFBundleURLSchemes") : nullptr;
        if (!schemes)
            continue;
        // Compares UTF-8 bytes, so "MyApp" and "myapp" differ; the first match returns at once.
        for (const auto& entry : *schemes)
            if (auto text = ns::as<ns::String>(entry); text && text->utf8() == scheme->utf8())
                return true;
    }
    return false;
}

std::shared_ptr<ns::String> TcApiTool::CROSDKdeviceMachine()
{
    std::string machine = ns::DeviceRecord::current().machine();
    return ns::str(machine.empty() ? "i386" : machine);
}

std::shared_ptr<ns::Dictionary> TcApiTool::SDKInfo()
{
    auto version = ns::str(ns::DeviceRecord::current().systemVersion());
    // status_version is the system version's intValue as text, so "14.2" gives "14"; status_os
    // keeps the full string.
    return ns::Dictionary::create({
        { "sdkv", ns::str("1.5") },
        { "sdkp", ns::str("i") },
        { "status_os", version },
        { "status_machine", CROSDKdeviceMachine() },
        { "status_version", ns::str(std::to_string(version->intValue())) },
    });
}

std::shared_ptr<ns::Dictionary> TcApiTool::getAppDefinePath()
{
    return ns::as<ns::Dictionary>(ns::Bundle::mainBundle()->objectForInfoDictionaryKey("corvoSDKResource"));
}

std::shared_ptr<ns::String> TcApiTool::random16Str()
{
    auto bytes = crypto::randomBytes(17);
    // The count runs from 2 to 16 in steps of 2: bytes[0] = 13 gives 13 % 8 = 5, so 2 + 10 = 12
    // digits. Since 256 is a multiple of 8 and of 16, both remainders are uniform.
    size_t count = 2 + 2 * (bytes[0] % 8);
    static constexpr char digits[] = "0123456789abcdef";
    std::string key;
    for (size_t i = 0; i < count; ++i)
        key += digits[bytes[1 + i] % 16];
    return ns::str(key);
}

std::shared_ptr<ns::String> TcApiTool::encryAccessToken(const std::shared_ptr<ns::String>& text, const std::shared_ptr<ns::String>& key)
{
    if (!text || !key || key->length() == 0)
        return nullptr;
    std::u16string units = ns::toUTF16(text->utf8());
    std::u16string keyUnits = ns::toUTF16(key->utf8());
    std::string out;
    char buffer[8];
    for (size_t i = 0; i < units.size(); ++i) {
        // The key repeats by index: 'A' (0x41) with key "k" (0x6B) gives 0x2A, written "2a"; 'a'
        // with key "b" gives 3, written "03".
        unsigned code = static_cast<unsigned>(units[i] ^ keyUnits[i % keyUnits.size()]);
        // The 8-byte buffer holds up to four hex digits and the terminator, enough for any 16-bit
        // code.
        std::snprintf(buffer, sizeof buffer, code < 16 ? "0%x" : "%x", code);
        out += buffer;
    }
    return ns::str(out);
}

int TcApiTool::NSString16toNSNumber(const std::shared_ptr<ns::String>& text)
{
    if (!text)
        return 0;
    std::u16string units = ns::toUTF16(text->utf8());
    if (units.size() != 2)
        return 0;
    auto digit = [](char16_t c) -> unsigned {
        // Anything outside 0-9 is shifted by 9 and masked, so 'a' (0x61) and 'A' (0x41) both give
        // 10 and 'f' gives 15; other characters still yield some value from 0 to 15.
        unsigned value = (c >= u'0' && c <= u'9') ? c - u'0' : c + 9u;
        return value & 0xF;
    };
    // "2a" gives 2 * 16 + 10 = 42; the largest pair, "ff", gives 255.
    return static_cast<uint8_t>(digit(units[0]) * 16 + digit(units[1]));
}

std::shared_ptr<ns::String> TcApiTool::decodeAccessToken(const std::shared_ptr<ns::String>& text, const std::shared_ptr<ns::String>& key)
{
    if (!text || !key || key->length() == 0)
        return nullptr;
    std::u16string units = ns::toUTF16(text->utf8());
    if (units.size() % 2 != 0)
        return nullptr;
    std::u16string keyUnits = ns::toUTF16(key->utf8());
    std::u16string out;
    for (size_t j = 0; j < units.size() / 2; ++j) {
        // Pair j maps back to character j, the same index encryAccessToken used: "2a" with key "k"
        // gives 42 ^ 0x6B = 0x41, which is 'A'.
        int byte = NSString16toNSNumber(ns::String::withUTF16(units.substr(2 * j, 2)));
        // One character per byte, U+0000-U+00FF, as the character format gives it.
        out += static_cast<char16_t>(static_cast<uint8_t>(byte ^ keyUnits[j % keyUnits.size()]));
    }
    return ns::String::withUTF16(out);
}

std::shared_ptr<ns::String> TcApiTool::GetURLWithParam(const std::shared_ptr<ns::String>& base, const std::shared_ptr<ns::Dictionary>& params)
{
    return URLTools::GetURLWithParam(base, params);
}

std::shared_ptr<ns::String> TcApiTool::seq()
{
    static unsigned counter = 0; // main thread only
    // The pre-increment makes the first answer "1"; the unsigned counter wraps to 0 after its
    // maximum.
    return ns::str(std::to_string(++counter));
}

} // namespace corvo
