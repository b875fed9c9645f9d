// Which decoded values a decoder's cache hands back as the same object, as one number: the
// fast decoders' suites (the foundation's and the kit's) pin it, so that a change to how the
// cache is stored or probed cannot change which equal values come back shared.
#pragma once

#include "base/json-fast/json_decoder.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace diru::testing {

// Documents whose strings and numbers recur, among many more than the cache holds: short and
// long texts (past the bytes a slot keeps inline), escaped spellings, non-ASCII text, integers
// of both signs and doubles, as values and as keys.
inline std::vector<std::string> cacheIdentityDocuments()
{
    uint64_t state = 20240611;
    auto next = [&](uint64_t bound) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        return (state >> 33) % bound;
    };
    auto value = [&]() -> std::string {
        switch (next(7)) {
        case 0: return "\"v" + std::to_string(next(400)) + "\"";
        case 1: return "\"a text well past sixteen bytes #" + std::to_string(next(300)) + "\"";
        case 2: return "\"a text well past sixteen bytes \\u0023" + std::to_string(next(300)) + "\"";
        case 3: return "\"\xE5\xBF\xAB\xE9\x80\x92 " + std::to_string(next(200)) + "\"";
        case 4: return std::to_string(next(600));
        case 5: return "-" + std::to_string(1 + next(100));
        default: return std::to_string(next(200)) + ".25";
        }
    };
    std::vector<std::string> documents;
    for (int d = 0; d < 5; ++d) {
        std::string text = "[";
        for (int i = 0; i < 700; ++i) {
            text += i ? ",{" : "{";
            text += "\"k" + std::to_string(next(40)) + "\":" + value() + ",";
            text += "\"" + std::string(next(2) ? "key past the inline bytes " : "key ") + std::to_string(next(60)) + "\":" + value() + ",";
            text += "\"list\":[" + value() + "," + value() + "," + value() + "]}";
        }
        documents.push_back(text + "]");
    }
    return documents;
}

// Every leaf of `value` in order (a dictionary's pairs in the order of their keys' text), each
// as the ordinal of the first leaf that was the same object, mixed into `digest`.
class CacheIdentity {
public:
    void visit(const ns::Id& value)
    {
        if (auto array = ns::as<ns::Array>(value)) {
            for (size_t i = 0; i < array->count(); ++i)
                visit(array->objectAtIndex(i));
        } else if (auto dictionary = ns::as<ns::Dictionary>(value)) {
            std::vector<ns::Id> keys;
            auto all = dictionary->allKeys();
            for (size_t i = 0; i < all->count(); ++i)
                keys.push_back(all->objectAtIndex(i));
            std::sort(keys.begin(), keys.end(), [](const ns::Id& a, const ns::Id& b) { return a->asString()->utf8() < b->asString()->utf8(); });
            for (const auto& key : keys) {
                leaf(key);
                visit(dictionary->objectForKey(key));
            }
        } else {
            leaf(value);
        }
    }

    uint64_t digest = 14695981039346656037u;
    size_t distinct() const { return m_kept.size(); }

private:
    void leaf(const ns::Id& value)
    {
        auto [at, fresh] = m_ordinals.try_emplace(value.get(), m_kept.size());
        if (fresh)
            m_kept.push_back(value); // kept alive, so that no later value reuses its address
        digest = (digest ^ at->second) * 1099511628211u;
    }

    std::unordered_map<const ns::Object*, uint64_t> m_ordinals;
    std::vector<ns::Id> m_kept;
};

// The identity digest of decoding every document, twice over, with the one `decoder`.
inline CacheIdentity decodeForIdentity(base::jsonfast::JSONDecoder& decoder)
{
    CacheIdentity identity;
    const auto documents = cacheIdentityDocuments();
    for (int round = 0; round < 2; ++round)
        for (const auto& text : documents)
            identity.visit(decoder.objectWithUTF8String(text.data(), text.size()));
    return identity;
}

} // namespace diru::testing
