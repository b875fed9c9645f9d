// The kit's lenient base64 decoder on arbitrary text: whatever decodes re-encodes to text that
// decodes to the same bytes, and any bytes encoded decode back unchanged.
#include "partner-kit/kk-messaging/kk_base64.h"

#include "fuzz/fuzz_check.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using fuzz_support::check;
    auto decoded = kk::kkBase64Decode(std::string_view(reinterpret_cast<const char*>(bytes), size));
    if (decoded) {
        auto again = kk::kkBase64Decode(kk::kkBase64Encode(decoded->data(), decoded->size()));
        check(decoded->empty() || (again && *again == *decoded));
    }
    if (size) {
        auto back = kk::kkBase64Decode(kk::kkBase64Encode(bytes, size));
        check(back && back->size() == size && std::equal(back->begin(), back->end(), bytes));
    }
    return 0;
}
