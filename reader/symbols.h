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
//  - A set shows the symbols that passed the decoder's filter and cache unless filtering is off;
//    then it shows every symbol found.
#pragma once

#include "platform/foundation/object.h"
#include "platform/graphics/geometry.h"

#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/zbar_c.h"

namespace reader {

class CodeSymbolSet;

class CodeSymbol final : public ns::Object {
public:
    // Nil for a null symbol.
    static std::shared_ptr<CodeSymbol> initWithSymbol(const zbar_symbol_t* symbol);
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
    int count() const;
    int orientation() const;
    const zbar_symbol_t* codeSymbol() const { return m_symbol; }
    // Nil when the symbol has no components.
    std::shared_ptr<CodeSymbolSet> components() const;
    // The box around the location points, in image pixels; RectNull without points.
    cg::Rect bounds() const;

    struct Token { };
    CodeSymbol(Token, const zbar_symbol_t* symbol);

private:
    const zbar_symbol_t* m_symbol;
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

    // Enumeration: one new CodeSymbol per step, in the decoder's order.
    class Iterator {
    public:
        using value_type = std::shared_ptr<CodeSymbol>;
        using difference_type = std::ptrdiff_t;
        explicit Iterator(const zbar_symbol_t* at = nullptr) : m_at(at) { }
        value_type operator*() const { return CodeSymbol::initWithSymbol(m_at); }
        Iterator& operator++();
        void operator++(int) { ++*this; }
        bool operator==(const Iterator& other) const { return m_at == other.m_at; }

    private:
        const zbar_symbol_t* m_at;
    };
    Iterator begin() const;
    Iterator end() const { return Iterator(); }
    std::vector<std::shared_ptr<CodeSymbol>> allSymbols() const;

    struct Token { };
    CodeSymbolSet(Token, const zbar_symbol_set_t* set);

private:
    const zbar_symbol_set_t* m_set;
    bool m_filter_symbols = true;
};

} // namespace reader
