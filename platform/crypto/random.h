// Random bytes from the operating system's generator, fit for keys, nonces and identifiers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace crypto {

void randomBytes(std::span<uint8_t> out);
std::vector<uint8_t> randomBytes(size_t count);

} // namespace crypto
