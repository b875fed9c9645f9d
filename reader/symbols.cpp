/*
 * Wraps libzbar results for callers. CodeSymbol holds one reference to a libzbar symbol and
 * CodeSymbolSet one reference to a symbol set; each takes it in its constructor and releases it in
 * its destructor. A set can carry the scanner's cache counts, which cacheCount looks up by symbol
 * pointer. Its count, iteration and allSymbols skip the symbols that passes rejects.
 */
#include "reader/symbols.h"

#include "platform/foundation/format.h"
#include "platform/foundation/string.h"

#include <climits>

namespace reader {

std::shared_ptr<CodeSymbol> CodeSymbol::initWithSymbol(const zbar_symbol_t* symbol, std::optional<int> cacheCount)
{
    if (!symbol)
        return nullptr;
    return std::make_shared<CodeSymbol>(Token {}, symbol, cacheCount);
}

CodeSymbol::CodeSymbol(Token, const zbar_symbol_t* symbol, std::optional<int> cacheCount)
    : m_symbol(symbol)
    , m_cache_count(cacheCount)
{
    zbar_symbol_ref(m_symbol, 1);
}

CodeSymbol::~CodeSymbol()
{
    zbar_symbol_ref(m_symbol, -1);
}

std::string CodeSymbol::description() const
{
    std::optional<std::string> text = data();
    return ns::format("<CodeSymbol %s \"%s\" q=%d>", typeName(), text ? *text : std::string("(not UTF-8)"), quality());
}

std::string CodeSymbol::nameForType(int type)
{
    return zbar_get_symbol_name(static_cast<zbar_symbol_type_t>(type));
}

int CodeSymbol::type() const { return zbar_symbol_get_type(m_symbol); }
unsigned CodeSymbol::configMask() const { return zbar_symbol_get_configs(m_symbol); }
unsigned CodeSymbol::modifierMask() const { return zbar_symbol_get_modifiers(m_symbol); }
int CodeSymbol::quality() const { return zbar_symbol_get_quality(m_symbol); }
// A count from the scanner's cache, when one was given, replaces libzbar's own: negative while
// awaiting confirmation, 0 on the sighting that passed, positive for held-back repeats.
int CodeSymbol::count() const { return m_cache_count.value_or(zbar_symbol_get_count(m_symbol)); }
int CodeSymbol::orientation() const { return zbar_symbol_get_orientation(m_symbol); }

std::optional<std::string> CodeSymbol::data() const
{
    const char* bytes = zbar_symbol_get_data(m_symbol);
    unsigned length = zbar_symbol_get_data_length(m_symbol);
    // The length, not the terminator: binary payloads may hold zero bytes.
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    // An empty or absent payload is valid UTF-8 and answers an empty string, not nullopt.
    if (!ns::isValidUTF8(text))
        return std::nullopt;
    return text;
}

std::shared_ptr<CodeSymbolSet> CodeSymbol::components() const
{
    return CodeSymbolSet::initWithSymbolSet(zbar_symbol_get_components(m_symbol));
}

cg::Rect CodeSymbol::bounds() const
{
    unsigned n = zbar_symbol_get_loc_size(m_symbol);
    if (!n)
        return cg::RectNull;
    // The bounding box of the location points: points (10,20), (30,5) and (25,40) give origin
    // (10,5) and size 20 x 35.
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (unsigned i = 0; i < n; ++i) {
        int x = zbar_symbol_get_loc_x(m_symbol, i), y = zbar_symbol_get_loc_y(m_symbol, i);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    return cg::RectMake(minX, minY, float(maxX - minX), float(maxY - minY));
}

std::shared_ptr<CodeSymbolSet> CodeSymbolSet::initWithSymbolSet(const zbar_symbol_set_t* set)
{
    if (!set)
        return nullptr;
    return std::make_shared<CodeSymbolSet>(Token {}, set);
}

CodeSymbolSet::CodeSymbolSet(Token, const zbar_symbol_set_t* set)
    : m_set(set)
{
    zbar_symbol_set_ref(m_set, 1);
}

CodeSymbolSet::~CodeSymbolSet()
{
    zbar_symbol_set_ref(m_set, -1);
}

int CodeSymbolSet::count() const
{
    // With filtering on and no cache counts, it answers libzbar's size of the set. Otherwise it
    // walks the unfiltered list and counts the symbols that passes accepts.
    if (m_filter_symbols && m_cache_counts.empty())
        return zbar_symbol_set_get_size(m_set);
    int n = 0;
    for (const zbar_symbol_t* s = zbar_symbol_set_first_unfiltered(m_set); s; s = zbar_symbol_next(s))
        n += passes(s);
    return n;
}

std::optional<int> CodeSymbolSet::cacheCount(const zbar_symbol_t* symbol) const
{
    // A linear search by pointer: a symbol from another scan's set, or any symbol when no counts
    // were set, answers nullopt.
    for (const auto& [cached, count] : m_cache_counts)
        if (cached == symbol)
            return count;
    return std::nullopt;
}

CodeSymbolSet::Iterator::Iterator(const CodeSymbolSet* set, const zbar_symbol_t* at)
    : m_set(set)
    , m_at(at)
{
    skipFiltered();
}

CodeSymbolSet::Iterator& CodeSymbolSet::Iterator::operator++()
{
    m_at = zbar_symbol_next(m_at);
    skipFiltered();
    return *this;
}

void CodeSymbolSet::Iterator::skipFiltered()
{
    // Leaves the iterator only on a symbol that passes, or on null at the list's end.
    while (m_at && m_set && !m_set->passes(m_at))
        m_at = zbar_symbol_next(m_at);
}

CodeSymbolSet::Iterator CodeSymbolSet::begin() const
{
    // Starts on libzbar's filtered list when m_filter_symbols is set, otherwise on the full list;
    // skipFiltered then applies passes on top.
    return Iterator(this, m_filter_symbols ? zbar_symbol_set_first_symbol(m_set) : zbar_symbol_set_first_unfiltered(m_set));
}

std::vector<std::shared_ptr<CodeSymbol>> CodeSymbolSet::allSymbols() const
{
    std::vector<std::shared_ptr<CodeSymbol>> symbols;
    for (auto symbol : *this)
        symbols.push_back(std::move(symbol));
    return symbols;
}

} // namespace reader
