/*
 * Wraps a libzbar image scanner. scanImage checks a grey image's buffer and runs libzbar. When the
 * cache is on, it then sends the results through cacheResults, which keeps per-symbol sighting
 * counts on the process clock. The latest scan's counts stay in m_counts until the next scan
 * clears them, and results() attaches them to the set it builds, so results() belongs to the
 * scanImage call just before it.
 */
#include "reader/scanner.h"

#include "platform/foundation/log.h"
#include "reader/clock.h"
#include "reader/image.h"
#include "reader/symbols.h"

#include <algorithm>

namespace reader {

std::shared_ptr<CodeImageScanner> CodeImageScanner::create()
{
    return std::make_shared<CodeImageScanner>(Token {});
}

CodeImageScanner::CodeImageScanner(Token)
    : m_scanner(zbar_image_scanner_create())
{
}

CodeImageScanner::~CodeImageScanner()
{
    zbar_image_scanner_destroy(m_scanner);
}

void CodeImageScanner::setEnableCache(bool enable)
{
    m_cache_enabled = enable;
    // Switching the cache either way drops every remembered sighting and the last scan's counts,
    // so the next sighting of any symbol starts fresh.
    m_cache.clear();
    m_counts.clear();
}

bool CodeImageScanner::enableCache() const
{
    ns::assertFail("-[CodeImageScanner enableCache]", __LINE__);
    return false;
}

void CodeImageScanner::setSymbology(int symbology, int config, int value)
{
    zbar_image_scanner_set_config(m_scanner, static_cast<zbar_symbol_type_t>(symbology), static_cast<zbar_config_t>(config), value);
}

void CodeImageScanner::parseConfig(const std::string& text)
{
    zbar_symbol_type_t symbology;
    zbar_config_t config;
    int value;
    if (!zbar_parse_config(text.c_str(), &symbology, &config, &value))
        zbar_image_scanner_set_config(m_scanner, symbology, config, value);
}

int CodeImageScanner::scanImage(CodeImage* image)
{
    if (!image)
        return -1;
    zbar_image_t* zimg = image->codeImage();
    uint32_t format = zbar_image_get_format(zimg);
    // libzbar reads width x height bytes of a grey image whatever its data length says.
    if (format == FormatY800 || format == fourccOf('G', 'R', 'E', 'Y')) {
        // Widened before multiplying so width times height cannot wrap; a 640 x 480 grey image
        // needs 307200 bytes.
        unsigned long long needed = (unsigned long long)zbar_image_get_width(zimg) * zbar_image_get_height(zimg);
        if (!zbar_image_get_data(zimg) || zbar_image_get_data_length(zimg) < needed)
            return -1;
    }
    // Cleared before every scan, so results() never attaches counts from an earlier image when the
    // cache is off or the scan fails.
    m_counts.clear();
    int found = zbar_scan_image(m_scanner, zimg);
    if (found < 0 || !m_cache_enabled)
        return found;
    return cacheResults(static_cast<int64_t>(clockTicks()));
}

std::shared_ptr<CodeSymbolSet> CodeImageScanner::results() const
{
    auto set = CodeSymbolSet::initWithSymbolSet(zbar_image_scanner_get_results(m_scanner));
    if (set && !m_counts.empty())
        set->setCacheCounts(m_counts);
    return set;
}

int CodeImageScanner::cacheResults(int64_t now)
{
    // libzbar's timings: seen again within a second is the same sighting going on; 2 s without it
    // and it is new again; an entry unseen for 4 s goes.
    constexpr int64_t Proximity = 1'000'000'000, Hysteresis = 2'000'000'000, Timeout = 4'000'000'000;
    std::erase_if(m_cache, [&](const CacheEntry& entry) { return now - entry.seen > Timeout; });
    int passed = 0;
    const zbar_symbol_set_t* set = zbar_image_scanner_get_results(m_scanner);
    for (const zbar_symbol_t* symbol = set ? zbar_symbol_set_first_unfiltered(set) : nullptr; symbol; symbol = zbar_symbol_next(symbol)) {
        int type = zbar_symbol_get_type(symbol);
        const char* bytes = zbar_symbol_get_data(symbol);
        std::string data(bytes ? bytes : "", bytes ? zbar_symbol_get_data_length(symbol) : 0);
        auto entry = std::find_if(m_cache.begin(), m_cache.end(), [&](const CacheEntry& e) { return e.type == type && e.data == data; });
        // A new entry is dated 2 s back, so its age equals Hysteresis, far holds and it starts at
        // minus its symbology's uncertainty.
        if (entry == m_cache.end())
            entry = m_cache.insert(m_cache.end(), CacheEntry { type, std::move(data), now - Hysteresis, 0 });
        int64_t age = now - entry->seen;
        entry->seen = now;
        bool near = age < Proximity, far = age >= Hysteresis, repeated = entry->count >= 0;
        // With uncertainty 1, the first sighting sets -1. Seen again 0.3 s later it is near, so it
        // becomes 0 and passes. Later sightings less than 2 s apart climb to 1, 2 and are held
        // back. A gap of 1.5 s while still negative resets the count, and so does any gap of 2 s
        // or more.
        if ((!repeated && !near) || far)
            entry->count = -uncertainty(type);
        else
            ++entry->count;
        m_counts.emplace_back(symbol, entry->count);
        passed += entry->count == 0;
    }
    return passed;
}

int CodeImageScanner::uncertainty(int type) const
{
    int value = 0;
    // A failed query counts as no uncertainty and a negative setting is clamped to 0, so such a
    // symbol passes on its first sighting.
    if (zbar_image_scanner_get_config(m_scanner, static_cast<zbar_symbol_type_t>(type), ZBAR_CFG_UNCERTAINTY, &value) != 0)
        return 0;
    return std::max(value, 0);
}

} // namespace reader
