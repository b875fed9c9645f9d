// CodeImageScanner: the decoder (a libzbar image scanner) with its configuration and result cache.
//
// For: scanning grey images (CodeImage) and handing back their symbols.
// Not for: concurrent use: one thread at a time scans and configures it. The object itself is the
// lock for that (ns::synchronized(scanner.get(), ...)), shared by the capture reader and the
// reader view's pinch.
// Rules: a scan of an image without bytes, or with fewer bytes than its width times its height,
// answers -1 without reaching libzbar (which would read past them). The result cache is this
// object's, on the process clock (virtual in tests), with libzbar's rule: a symbol passes when
// first seen (after as many further sightings as its symbology's uncertainty asks), is held
// back while it stays in view, and passes again once 2 s went by without it. libzbar's own
// cache stays off: it reads the wall clock, so a test could not say when a symbol is new.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "reader/zbar_c.h"

namespace reader {

class CodeImage;
class CodeSymbolSet;

inline constexpr int SymbologyAll = 0;
inline constexpr int SymbologyI25 = 25;
inline constexpr int SymbologyQRCode = 64;
inline constexpr int ConfigEnable = 0;
inline constexpr int ConfigXDensity = 256;
inline constexpr int ConfigYDensity = 257;

class CodeImageScanner : public ns::Object {
public:
    static std::shared_ptr<CodeImageScanner> create();
    ~CodeImageScanner() override;
    std::string_view className() const override { return "CodeImageScanner"; }

    // Also empties the result cache.
    void setEnableCache(bool enable);
    // The cache flag cannot be read back: asking is a programming error (reported; answers false).
    bool enableCache() const;
    void setSymbology(int symbology, int config, int value);
    // libzbar's configuration syntax ("i25.disable", "qrcode.enable=1"); what does not parse is ignored.
    void parseConfig(const std::string& text);
    // The number of symbols that passed the filter and cache; -1 when the image cannot be scanned.
    int scanImage(CodeImage* image);
    // Nil when there are none.
    std::shared_ptr<CodeSymbolSet> results() const;
    zbar_image_scanner_t* scanner() const { return m_scanner; }

    struct Token { };
    explicit CodeImageScanner(Token);

private:
    struct CacheEntry {
        int type;
        std::string data;
        // When last seen, in the process clock's nanoseconds.
        int64_t seen;
        int count;
    };
    // Gives each symbol of the last scan its count; answers how many passed.
    int cacheResults(int64_t now);
    int uncertainty(int type) const;

    zbar_image_scanner_t* m_scanner;
    bool m_cache_enabled = false;
    std::vector<CacheEntry> m_cache;
    // The counts of the last scan's symbols, for its results.
    std::vector<std::pair<const zbar_symbol_t*, int>> m_counts;
};

} // namespace reader
