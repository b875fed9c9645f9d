#include "platform/crypto/random.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace crypto {

void randomBytes(std::span<uint8_t> out)
{
    size_t filled = 0;
    while (filled < out.size()) {
        // Large requests may come back short and any call may be interrupted; keep going.
        ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // Carrying on with predictable bytes would be worse than stopping.
            std::fprintf(stderr, "crypto::randomBytes: getrandom failed: %s\n", std::strerror(errno));
            std::abort();
        }
        filled += static_cast<size_t>(got);
    }
}

std::vector<uint8_t> randomBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    randomBytes(bytes);
    return bytes;
}

} // namespace crypto
