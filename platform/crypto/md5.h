// MD5 digests, in one call or fed in pieces. Used for checksums and request signatures,
// not for anything that needs collision resistance.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace crypto {

using Md5Digest = std::array<uint8_t, 16>;

Md5Digest md5(std::span<const uint8_t> data);
Md5Digest md5(std::string_view text);

// The digest as 32 lower-case hex digits.
std::string md5Hex(std::span<const uint8_t> data);
std::string md5Hex(std::string_view text);

// Streaming MD5 for data that arrives in pieces. finish() returns the digest and starts
// over, so one object can hash several messages in turn. Movable, not copyable.
class Md5 {
public:
    Md5();
    ~Md5();
    Md5(Md5&&) noexcept;
    Md5& operator=(Md5&&) noexcept;
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void update(std::span<const uint8_t> data);
    void update(std::string_view text);
    Md5Digest finish();

private:
    // Holds nettle's context; kept out of this header so callers never see nettle.
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace crypto
