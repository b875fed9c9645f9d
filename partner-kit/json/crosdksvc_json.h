// The kit's first JSON codec: a recursive-descent parser from JSON text to mutable collections
// (every number a decimal number made from its exact text), a writer back to JSON text, and a
// facade over both. Failures answer nil and leave a trace of errors, innermost first, each
// wrapping the one before it; callers that take one error get the outermost.
// Laxer than strict JSON on purpose: commas between elements and members may be left out, and
// every POSIX white-space byte (vertical tab and form feed too) separates tokens.
#pragma once

#include "base/json-text/value_kind.h"

#include "platform/foundation/object.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ns {
class Array;
class Dictionary;
class Error;
class MutableString;
class Number;
class String;
}

namespace corvo {

inline constexpr const char* CROSDKSVCJSONErrorDomain = "com.corvo.opensdk.json.ErrorDomain";

// Error codes of the codec.
enum CROSDKSVCJSONErrorCode : long {
    CROSDKSVCJSONErrorUnsupportedType = 1,
    CROSDKSVCJSONErrorBadNumber = 2,
    CROSDKSVCJSONErrorBadToken = 3,
    CROSDKSVCJSONErrorFragment = 4,
    CROSDKSVCJSONErrorControlCharacter = 5,
    CROSDKSVCJSONErrorUnicode = 6,
    CROSDKSVCJSONErrorDepth = 7,
    CROSDKSVCJSONErrorEscape = 8,
    CROSDKSVCJSONErrorTrailingComma = 9,
    CROSDKSVCJSONErrorGarbage = 10,
    CROSDKSVCJSONErrorEndOfInput = 11,
    CROSDKSVCJSONErrorInputNil = 12,
};

// An object the writer cannot write itself may stand for another value it can.
class CROSDKSVCJSONProxy {
public:
    virtual ~CROSDKSVCJSONProxy() = default;
    virtual ns::Id proxyForJson() const = 0;
};

class CROSDKSVCJSONBase {
public:
    static constexpr unsigned defaultMaxDepth = 512;
    // With no limit set, nesting still stops here, so that deep input cannot run a thread out of stack.
    static constexpr unsigned hardDepthLimit = 2048;

    CROSDKSVCJSONBase() = default;
    virtual ~CROSDKSVCJSONBase() = default;

    // 0: no limit of the caller's own.
    unsigned maxDepth() const { return m_max_depth; }
    virtual void setMaxDepth(unsigned depth) { m_max_depth = depth; }

    // The errors of the last failure, innermost first; empty when there were none.
    const std::vector<std::shared_ptr<ns::Error>>& errorTrace() const { return m_error_trace; }
    // Called before (true) and after (false) every change of the trace.
    void setErrorTraceObserver(std::function<void(bool before)> observer) { m_trace_observer = std::move(observer); }

    void addErrorWithCode(long code, const std::string& description);
    void clearErrorTrace();

protected:
    void replaceErrorTrace(const std::vector<std::shared_ptr<ns::Error>>& trace);
    // One level deeper; false (error 7 recorded) past the limit.
    bool enter();
    void leave() { --m_depth; }

    unsigned m_depth = 0;

private:
    void announce(bool before) const
    {
        if (m_trace_observer)
            m_trace_observer(before);
    }

    std::vector<std::shared_ptr<ns::Error>> m_error_trace;
    unsigned m_max_depth = defaultMaxDepth;
    std::function<void(bool)> m_trace_observer;
};

class CROSDKSVCJSONParser : public CROSDKSVCJSONBase {
public:
    // Any JSON value, scalars included; nil on failure.
    ns::Id fragmentWithString(const std::shared_ptr<ns::String>& text);
    ns::Id fragmentWithString(std::string_view text);
    // Only an object or an array; anything else is error 4.
    ns::Id objectWithString(const std::shared_ptr<ns::String>& text);
    ns::Id objectWithString(std::string_view text);

private:
    ns::Id parse(std::string_view text);
    ns::Id scanValue();
    ns::Id scanRestOfArray();
    ns::Id scanRestOfDictionary();
    std::shared_ptr<ns::MutableString> scanRestOfString();
    ns::Id scanNumber();
    bool scanUnicodeChar(char32_t& out);
    bool scanHexQuad(uint32_t& out);
    void skipWhitespace();
    bool atEnd() const { return m_c >= m_end; }
    unsigned char current() const { return atEnd() ? 0 : static_cast<unsigned char>(*m_c); }

    const char* m_c = nullptr;   // read position, valid during one call
    const char* m_end = nullptr;
};

class CROSDKSVCJSONWriter : public CROSDKSVCJSONBase {
public:
    // JSON text of any value the writer supports; nil on failure.
    std::shared_ptr<ns::String> stringWithFragment(const ns::Id& value);
    // Only an array or a dictionary, or a proxy standing for one.
    std::shared_ptr<ns::String> stringWithObject(const ns::Id& value);

    bool humanReadable() const { return m_human_readable; }
    void setHumanReadable(bool on) { m_human_readable = on; }
    bool sortKeys() const { return m_sort_keys; }
    void setSortKeys(bool on) { m_sort_keys = on; }

    std::string indent() const;
    bool appendValue(const ns::Id& value, std::string& out);
    bool appendArray(const ns::Array& array, std::string& out);
    bool appendDictionary(const ns::Dictionary& dictionary, std::string& out);
    bool appendString(std::string_view text, std::string& out);

private:
    bool appendNumber(const ns::Number& number, std::string& out);

    bool m_sort_keys = false;
    bool m_human_readable = false;
    bool m_ascii = true; // whether the text written so far is all ASCII
    base::jsontext::ValueKinds m_kinds;
};

// Parser and writer behind one front. A failed call takes the component's trace as its own; a
// successful one leaves the trace as it was.
class CROSDKSVCJSON : public CROSDKSVCJSONBase {
public:
    CROSDKSVCJSON();

    ns::Id objectWithString(const std::shared_ptr<ns::String>& text);
    ns::Id objectWithString(std::string_view text);
    std::shared_ptr<ns::String> stringWithObject(const ns::Id& value);

    ns::Id objectWithString(const std::shared_ptr<ns::String>& text, bool allowScalar, std::shared_ptr<ns::Error>* error);
    std::shared_ptr<ns::String> stringWithObject(const ns::Id& value, bool allowScalar, std::shared_ptr<ns::Error>* error);
    ns::Id fragmentWithString(const std::shared_ptr<ns::String>& text, std::shared_ptr<ns::Error>* error) { return objectWithString(text, true, error); }
    ns::Id objectWithString(const std::shared_ptr<ns::String>& text, std::shared_ptr<ns::Error>* error) { return objectWithString(text, false, error); }
    std::shared_ptr<ns::String> stringWithFragment(const ns::Id& value, std::shared_ptr<ns::Error>* error) { return stringWithObject(value, true, error); }
    std::shared_ptr<ns::String> stringWithObject(const ns::Id& value, std::shared_ptr<ns::Error>* error) { return stringWithObject(value, false, error); }

    unsigned parserMaxDepth() const { return m_parser.maxDepth(); }
    void setMaxDepth(unsigned depth) override;
    bool humanReadable() const { return m_writer.humanReadable(); }
    void setHumanReadable(bool on) { m_writer.setHumanReadable(on); }
    bool sortKeys() const { return m_writer.sortKeys(); }
    void setSortKeys(bool on) { m_writer.setSortKeys(on); }

private:
    void takeTrace(const CROSDKSVCJSONBase& component, std::shared_ptr<ns::Error>* error);

    CROSDKSVCJSONWriter m_writer;
    CROSDKSVCJSONParser m_parser;
};

} // namespace corvo
