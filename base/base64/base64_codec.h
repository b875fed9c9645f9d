// Base64Codec: bytes to Base64 text and back, in the standard alphabet ("+", "/") and in the
// URL- and file-name-safe one ("-", "_"). Stateless class operations only; every one is a pure
// function and may run on any thread at once.
//
// Rules: encoders answer nil for empty input. Standard decoders require the "=" padding,
// web-safe decoders take it or leave it. Decoders skip whitespace (0x09-0x0D, 0x20, 0xA0,
// 0xFF), stop at a zero byte, and answer nil for any other failure: empty input, a byte outside
// the alphabet, misplaced or missing padding, garbage after the padding, or a last character
// whose bits go beyond the data. No exceptions, no logging.
#pragma once

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace base {

class Base64Codec {
public:
    using DecodeTable = std::array<uint8_t, 256>;

    // The 64 characters of each alphabet, value 0 first.
    static constexpr const char* StandardCharset = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static constexpr const char* WebSafeCharset = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // Marks a byte that is not in the alphabet.
    static constexpr uint8_t NotInAlphabet = 99;
    static const DecodeTable& standardDecodeTable();
    static const DecodeTable& webSafeDecodeTable();

    // Sizes a buffer and runs the byte-level worker: nil for empty input or on failure.
    static std::shared_ptr<ns::Data> baseEncode(const void* bytes, size_t length, const char* charset, bool padded);
    static std::shared_ptr<ns::Data> baseDecode(const void* bytes, size_t length, const DecodeTable& charset, bool requirePadding);
    // Byte-level workers: the number of bytes written to `destBytes`, 0 on failure (including a
    // destination too small for the result).
    static size_t baseEncode(const uint8_t* srcBytes, size_t srcLen, char* destBytes, size_t destLen, const char* charset, bool padded);
    static size_t baseDecode(const char* srcBytes, size_t srcLen, uint8_t* destBytes, size_t destLen, const DecodeTable& charset, bool requirePadding);

    // Standard alphabet, padding always written on encoding and required on decoding.
    static std::shared_ptr<ns::Data> encodeData(const std::shared_ptr<ns::Data>& data);
    static std::shared_ptr<ns::Data> decodeData(const std::shared_ptr<ns::Data>& data);
    static std::shared_ptr<ns::Data> encodeBytes(const void* bytes, size_t length);
    static std::shared_ptr<ns::Data> decodeBytes(const void* bytes, size_t length);
    static std::shared_ptr<ns::String> stringByEncodingData(const std::shared_ptr<ns::Data>& data);
    static std::shared_ptr<ns::String> stringByEncodingBytes(const void* bytes, size_t length);
    // nil also when the text is not ASCII.
    static std::shared_ptr<ns::Data> decodeString(const std::shared_ptr<ns::String>& string);

    // Web-safe alphabet, padding written by the flag and optional on decoding.
    static std::shared_ptr<ns::Data> webSafeEncodeData(const std::shared_ptr<ns::Data>& data, bool padded);
    static std::shared_ptr<ns::Data> webSafeDecodeData(const std::shared_ptr<ns::Data>& data);
    static std::shared_ptr<ns::Data> webSafeEncodeBytes(const void* bytes, size_t length, bool padded);
    static std::shared_ptr<ns::Data> webSafeDecodeBytes(const void* bytes, size_t length);
    static std::shared_ptr<ns::String> stringByWebSafeEncodingData(const std::shared_ptr<ns::Data>& data, bool padded);
    static std::shared_ptr<ns::String> stringByWebSafeEncodingBytes(const void* bytes, size_t length, bool padded);
    static std::shared_ptr<ns::Data> webSafeDecodeString(const std::shared_ptr<ns::String>& string);

    // Buffer sizes the two sizing operations use.
    static size_t encodedLength(size_t length, bool padded);
    static size_t decodedLength(size_t length);

    Base64Codec() = delete;
};

} // namespace base
