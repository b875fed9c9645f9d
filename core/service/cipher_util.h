// CipherUtil: the two DES ciphers of the tracking service's protocol.
//  - The request cipher enciphers every request envelope (ServerEngine::packJsonData).
//  - The checksummed cipher hides a courier company id in the QR codes of waybills; the order
//    screens decipher it with the scanned courier number as the checksum's source.
//
// Not for: Base64 or percent-escaping of whole requests (the client does that), nor keeping
// keys: they are derived again on every call.
// Rules: DES-CBC with PKCS#7 padding; keys are the first 8 characters of the Base64 text of the
// seed followed by "#". Failures answer nil, never throw. Pure; any thread.
#pragma once

#include "platform/foundation/string.h"

#include <memory>
#include <string_view>

namespace core {

class CipherUtil {
public:
    enum Operation : int { Encrypt = 0, Decrypt = 1 };

    // The 8-character key of a seed.
    static std::shared_ptr<ns::String> initKey(std::string_view seed);
    // Enciphers and deciphers a fixed sample by the checksummed cipher and discards both.
    static void testEncrypt();

    // The request cipher's enciphering: Base64 text.
    static std::shared_ptr<ns::String> encryptWithString(std::string_view text);
    // The checksummed cipher: "<checksum of ex><text>" enciphered, as Base64 text.
    static std::shared_ptr<ns::String> encryptWithString(std::string_view text, std::string_view ex);
    // Deciphers Base64 text of the checksummed cipher. nil unless it deciphers to UTF-8 text that
    // begins with the checksum's digits; the text after them otherwise.
    static std::shared_ptr<ns::String> decryptWithString(std::string_view text, std::string_view ex);

    // The checksummed cipher in either direction with the given key.
    static std::shared_ptr<ns::String> encrypt(std::string_view text, Operation operation, std::string_view key, std::string_view ex);
    // The request cipher in either direction with the given key: enciphering answers Base64
    // text; deciphering takes Base64 text and answers the UTF-8 text.
    static std::shared_ptr<ns::String> encrypt(std::string_view text, Operation operation, std::string_view key);

    // (the sum of the UTF-16 code units of `ex`) modulo 13; 0 for an empty text.
    static int checksum(std::string_view ex);

    CipherUtil() = delete;
};

} // namespace core
