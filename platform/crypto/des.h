// Single DES in CBC and ECB modes with PKCS#7 padding, for the peers that still speak it.
// Any 8-byte key is accepted: parity bits are ignored and weak keys are not refused,
// as the platform's DES behaves. Failures come back as values, never as exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace crypto {

enum class DesError {
    None,
    InvalidKeySize,   // the key is not 8 bytes
    InvalidIvSize,    // the CBC initialisation vector is not 8 bytes
    InvalidLength,    // ciphertext empty or not a whole number of 8-byte blocks
    BadPadding,       // decrypted text does not end in valid PKCS#7 padding
};

std::string_view describe(DesError error);

// The bytes a DES call produced, or why it produced none.
class DesResult {
public:
    static DesResult success(std::vector<uint8_t> bytes);
    static DesResult failure(DesError error);

    bool ok() const { return m_error == DesError::None; }
    explicit operator bool() const { return ok(); }
    DesError error() const { return m_error; }
    // Empty when the call failed.
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

private:
    DesResult(std::vector<uint8_t> bytes, DesError error);

    std::vector<uint8_t> m_bytes;
    DesError m_error { DesError::None };
};

inline constexpr size_t kDesKeySize = 8;
inline constexpr size_t kDesBlockSize = 8;

// Encryption always pads, so the ciphertext is 1 to 8 bytes longer than the plaintext.
DesResult desCbcEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> plaintext);
DesResult desCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv, std::span<const uint8_t> ciphertext);
DesResult desEcbEncrypt(std::span<const uint8_t> key, std::span<const uint8_t> plaintext);
DesResult desEcbDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> ciphertext);

} // namespace crypto
