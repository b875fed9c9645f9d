// The request cipher the service and its clients share: key derivation, DES-CBC with PKCS#7
// padding, Base64 in the standard alphabet and percent-escaping. Pure functions, any thread.
// Decoders are strict and answer nullopt for anything malformed; they never throw.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tracking {

// The deployment's constants of the request cipher.
inline constexpr std::string_view kRequestSeed = "diruKvr512";
inline constexpr std::string_view kRequestIv = "qzmpwkdr";

// Standard alphabet, padding always written and always required.
std::string base64Encode(std::string_view bytes);
std::optional<std::string> base64Decode(std::string_view text);

// Escapes every byte except ASCII letters, digits and "-._".
std::string percentEncode(std::string_view text);
// "%XX" sequences become bytes; a "+" stays a "+" because clients escape it as "%2B" and an
// unescaped Base64 body must still decode. nullopt for a "%" not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text);

// Seed followed by "#", Base64, first 8 characters.
std::string deriveKey(std::string_view seed);

// Key and IV must be 8 bytes. Decryption answers nullopt for a length that is not a positive
// multiple of 8 and for bad padding.
std::string desCbcEncrypt(std::string_view key, std::string_view iv, std::string_view plaintext);
std::optional<std::string> desCbcDecrypt(std::string_view key, std::string_view iv, std::string_view ciphertext);

// The request cipher end to end: plaintext to Base64 ciphertext, and back.
std::string encipherRequest(std::string_view plaintext);
enum class DecipherError { None, NotBase64, BadCiphertext };
struct Deciphered {
    std::string plaintext;
    DecipherError error { DecipherError::None };
};
Deciphered decipherRequest(std::string_view base64);

} // namespace tracking
