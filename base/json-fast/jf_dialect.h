// What tells apart the libraries built on this decoder, encoder and pair of collections: their
// names, their error domain and keys, and the few places where their decoders behave
// differently (the string hash, how the cache gives up a slot, what a literal needs after it).
#pragma once

#include <cstdint>

namespace base::jsonfast {

struct JFDialect {
    const char* errorDomain;
    const char* atIndexKey;
    const char* lineNumberKey;
    const char* arrayClassName;
    const char* dictionaryClassName;
    const char* enumeratorClassName;
    // false: hash = hash * 33 + byte; true: hash = ((hash * 33) + byte - 29) ^ (hash >> 19).
    bool foldedHash;
    // true: probed entries age and a fresh value takes the first entry of age 0; false: a miss
    // over four taken entries replaces the first of them.
    bool agedCache;
    // true: "true", "false" and "null" are taken only with a byte after them.
    bool literalNeedsFollowingByte;

    uint32_t hashStep(uint32_t hash, uint8_t byte) const
    {
        return foldedHash ? ((hash * 33u + byte - 29u) ^ (hash >> 19)) : hash * 33u + byte;
    }
};

// The foundation library's own.
const JFDialect& jsonFastDialect();

} // namespace base::jsonfast
