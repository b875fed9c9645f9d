// Keyed archives from anywhere (another program's pasteboard, a damaged file): arbitrary bytes
// either decode or raise ns::Exception, never anything else. What decodes archives again, and
// that archive decodes without raising.
#include "platform/foundation/data.h"
#include "platform/foundation/keyed_archive.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ns::Id decoded;
    try {
        decoded = ns::KeyedUnarchiver::unarchiveObjectWithData(*ns::Data::create(std::vector<uint8_t>(data, data + size)));
    } catch (const ns::Exception&) {
        return 0;
    }
    std::shared_ptr<ns::Data> again;
    try {
        again = ns::KeyedArchiver::archivedDataWithRootObject(decoded);
    } catch (const ns::Exception&) {
        return 0; // a value no property list can hold (a string with U+0000)
    }
    try {
        ns::KeyedUnarchiver::unarchiveObjectWithData(*again);
    } catch (const ns::Exception&) {
        abort();
    }
    return 0;
}
