// The decoder's results as the kit hands them on: CodeSymbol (one decoded symbol) and
// CodeSymbolSet (the symbols of one scan, enumerable).
//
// For: reading what a scan found (type, text, quality, where it lies) on any thread, after the
// decoder has moved on to the next frame.
// Not for: decoding (CodeImageScanner) or holding pixels (CodeImage).
// Rules:
//  - Each wrapper holds one reference on its libzbar object for its whole life, so a set handed
//    to the main thread stays valid while the decoder works on the next frame. Nothing copies the
//    symbol text until `data` is asked.
//  - A set shows the symbols that passed the decoder's filter and the scanner's cache unless
//    filtering is off; then it shows every symbol found. The cache is the scanner's, not
//    libzbar's (which reads the wall clock), so a set from a caching scan carries the count the
//    cache gave each of its symbols.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/geometry.h"

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader/zbar_c.h"

namespace reader {

class CodeSymbolSet;

class CodeSymbol final : public ns::Object {
public:
    // Nil for a null symbol. `cacheCount`: what the scanner's cache made of it, when it cached.
    static std::shared_ptr<CodeSymbol> initWithSymbol(const zbar_symbol_t* symbol, std::optional<int> cacheCount = std::nullopt);
    ~CodeSymbol() override;
    std::string_view className() const override { return "CodeSymbol"; }
    std::string description() const override;

    static std::string nameForType(int type);

    int type() const;
    std::string typeName() const { return nameForType(type()); }
    unsigned configMask() const;
    unsigned modifierMask() const;
    // The decoded text; nullopt when its bytes are not UTF-8.
    std::optional<std::string> data() const;
    int quality() const;
    // The cache's count: 0 passed as new, above 0 seen again and held back, below 0 not yet
    // seen often enough; 0 when the scan did not cache.
    int count() const;
    int orientation() const;
    const zbar_symbol_t* codeSymbol() const { return m_symbol; }
    // Nil when the symbol has no components.
    std::shared_ptr<CodeSymbolSet> components() const;
    // The box around the location points, in image pixels; RectNull without points.
    cg::Rect bounds() const;

    struct Token { };
    CodeSymbol(Token, const zbar_symbol_t* symbol, std::optional<int> cacheCount);

private:
    const zbar_symbol_t* m_symbol;
    std::optional<int> m_cache_count;
};

class CodeSymbolSet final : public ns::Object {
public:
    // Nil for a null set.
    static std::shared_ptr<CodeSymbolSet> initWithSymbolSet(const zbar_symbol_set_t* set);
    ~CodeSymbolSet() override;
    std::string_view className() const override { return "CodeSymbolSet"; }

    int count() const;
    const zbar_symbol_set_t* codeSymbolSet() const { return m_set; }
    bool filterSymbols() const { return m_filter_symbols; }
    void setFilterSymbols(bool filter) { m_filter_symbols = filter; }
    // Set by a caching scanner: each symbol's count (see CodeSymbol::count); only those at 0
    // pass the filter.
    void setCacheCounts(std::vector<std::pair<const zbar_symbol_t*, int>> counts) { m_cache_counts = std::move(counts); }
    const std::vector<std::pair<const zbar_symbol_t*, int>>& cacheCounts() const { return m_cache_counts; }

    // Enumeration: one new CodeSymbol per step, in the decoder's order.
    class Iterator {
    public:
        using value_type = std::shared_ptr<CodeSymbol>;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const CodeSymbolSet* set, const zbar_symbol_t* at);
        value_type operator*() const { return CodeSymbol::initWithSymbol(m_at, m_set ? m_set->cacheCount(m_at) : std::nullopt); }
        Iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        // Past the symbols the filter holds back.
        void skipFiltered();

        const CodeSymbolSet* m_set = nullptr;
        const zbar_symbol_t* m_at = nullptr;
    };
    Iterator begin() const;
    Iterator end() const { return Iterator(); }
    std::vector<std::shared_ptr<CodeSymbol>> allSymbols() const;

    struct Token { };
    CodeSymbolSet(Token, const zbar_symbol_set_t* set);

private:
    std::optional<int> cacheCount(const zbar_symbol_t* symbol) const;
    bool passes(const zbar_symbol_t* symbol) const { return !m_filter_symbols || cacheCount(symbol).value_or(0) == 0; }

    const zbar_symbol_set_t* m_set;
    bool m_filter_symbols = true;
    std::vector<std::pair<const zbar_symbol_t*, int>> m_cache_counts;
};

} // namespace reader
