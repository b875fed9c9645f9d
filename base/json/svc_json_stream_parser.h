// The event-driven reader of the service JSON codec. Its grammar lives in one shared, immutable
// state object per position (before the document, at an object's start, after a key, ...);
// the parser keeps a stack of the states to return to, one per open container, and tells its
// delegate what it finds. Errors are texts in `error`, never exceptions.
#pragma once

#include "base/json/svc_json_tokeniser.h"

#include "platform/foundation/object.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ns {
class String;
class Number;
}

namespace base {

class SvcJsonStreamParser;

class SvcJsonStreamParserDelegate {
public:
    virtual ~SvcJsonStreamParserDelegate() = default;
    virtual void parserFoundObjectStart(SvcJsonStreamParser&) = 0;
    virtual void parserFoundObjectKey(SvcJsonStreamParser&, const std::shared_ptr<ns::String>& key) = 0;
    virtual void parserFoundObjectEnd(SvcJsonStreamParser&) = 0;
    virtual void parserFoundArrayStart(SvcJsonStreamParser&) = 0;
    virtual void parserFoundArrayEnd(SvcJsonStreamParser&) = 0;
    virtual void parserFoundBoolean(SvcJsonStreamParser&, bool value) = 0;
    virtual void parserFoundNull(SvcJsonStreamParser&) = 0;
    virtual void parserFoundNumber(SvcJsonStreamParser&, std::shared_ptr<ns::Number>&& number) = 0;
    virtual void parserFoundString(SvcJsonStreamParser&, std::shared_ptr<ns::String>&& string) = 0;
};

class SvcJsonStreamParserState {
public:
    virtual ~SvcJsonStreamParserState() = default;
    // Asked for every token, so answered from data rather than by a call.
    bool shouldAcceptToken(const SvcJsonStreamParser&, Token t) const { return t > 0 && (m_accepted >> t & 1); }
    bool needKey() const { return m_need_key; }
    // For a state that every accepted token leaves for one and the same state, which one that is
    // (a code private to the parser), so that the parser moves on without a call; 0 for the others.
    uint8_t fixedTransition() const { return m_fixed_transition; }
    // 0 complete, 1 more input needed, 2 error.
    virtual int parserShouldReturn(const SvcJsonStreamParser&) const { return 1; }
    virtual void shouldTransitionTo(SvcJsonStreamParser&, Token) const { }
    virtual const char* name() const = 0;
    virtual bool isError() const { return false; }

protected:
    // `accepted` has bit t set for each token t that may come here.
    constexpr SvcJsonStreamParserState(uint32_t accepted, bool needKey = false, uint8_t fixedTransition = 0)
        : m_accepted(accepted), m_need_key(needKey), m_fixed_transition(fixedTransition) { }

private:
    uint32_t m_accepted;
    bool m_need_key;
    uint8_t m_fixed_transition;
};

class SvcJsonStreamParser {
public:
    enum Status { Complete = 0, WaitingForData = 1, Error = 2 };

    SvcJsonStreamParser();

    Status parse(const uint8_t* bytes, size_t length);

    static const char* tokenName(Token token);

    SvcJsonStreamParserDelegate* delegate() const { return m_delegate; }
    // Not owned: the delegate outlives the parse.
    void setDelegate(SvcJsonStreamParserDelegate* delegate) { m_delegate = delegate; }
    unsigned maxDepth() const { return m_max_depth; }
    void setMaxDepth(unsigned depth) { m_max_depth = depth; }
    bool supportMultipleDocuments() const { return m_support_multiple_documents; }
    void setSupportMultipleDocuments(bool value) { m_support_multiple_documents = value; }
    const std::string& error() const { return m_error; }

    // The dictionaries' hash (ns::hashKeyText) of the key being passed to parserFoundObjectKey.
    size_t keyHash() const { return m_key_hash; }

    const SvcJsonStreamParserState* state() const { return m_state; }
    void setState(const SvcJsonStreamParserState* state) { m_state = state; }
    const std::vector<const SvcJsonStreamParserState*>& stateStack() const { return m_state_stack; }

private:
    Status fail(std::string message);
    Status handleTokenNotExpectedHere(Token token);
    bool handleContainerStart(Token token);
    void handleContainerEnd(Token token);
    Status parseTokens();
    bool handleString(Token token, const uint8_t* bytes, size_t length);
    // A key without escapes that the key cache holds: passed on at once. False for any other.
    bool foundCachedKey(const uint8_t* bytes, size_t length);
    // Fails at `at`, the first bad byte of a plain string or the start of an escaped one.
    bool refuseInvalidUTF8(const uint8_t* at);

    // The Strings made for recent object keys, by a hash of their text; a newer key takes the slot.
    // One cache per thread, kept from document to document, since replies repeat the same few
    // dozen keys; roomy, so that those seldom push each other out.
    static constexpr size_t cachedKeySlots = 256;
    static constexpr size_t maxCachedKeyLength = 32;
    using KeyCache = std::array<std::shared_ptr<ns::String>, cachedKeySlots>;
    static size_t keySlot(size_t keyHash);

    SvcJsonStreamTokeniser m_tokeniser;
    bool m_support_multiple_documents = false;
    std::string m_error;
    SvcJsonStreamParserDelegate* m_delegate = nullptr;
    unsigned m_max_depth = 32;
    const SvcJsonStreamParserState* m_state;
    std::vector<const SvcJsonStreamParserState*> m_state_stack;
    std::string m_scratch; // decoding buffer for escaped strings, reused
    KeyCache* m_keys = nullptr; // the cache of the thread running `parse`
    size_t m_key_hash = 0;
};

} // namespace base
