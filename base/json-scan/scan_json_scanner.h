// The lenient JSON scanner: detects UTF-8, UTF-16 or UTF-32 from the zero bytes among the first
// four, reads one value into foundation objects and reports failures with numbered codes and
// the position (line, character, location, snippet). It accepts a trailing comma in arrays
// and objects, any value at the top and leaves bytes after the value alone.
#pragma once

#include "base/json-scan/scan_data_scanner.h"

#include "platform/foundation/string.h"

#include <optional>

namespace ns {
class Error;
}

namespace base::jsonscan {

inline constexpr const char* kJSONScannerErrorDomain = "kJSONScannerErrorDomain";

enum ScanJSONScannerErrorCode : long {
    ScanJSONScannerErrorCouldNotDecodeData = -12,
    ScanJSONScannerErrorCouldNotScanObject = -15,
    ScanJSONScannerErrorNestedTooDeep = -16,
    ScanJSONScannerErrorDictionaryStart = -101,
    ScanJSONScannerErrorDictionaryKey = -102,
    ScanJSONScannerErrorDictionaryColon = -103,
    ScanJSONScannerErrorDictionaryValue = -104,
    ScanJSONScannerErrorDictionaryClose = -105,
    ScanJSONScannerErrorArrayStart = -201,
    ScanJSONScannerErrorArrayValue = -202,
    ScanJSONScannerErrorArrayNullValue = -203,
    ScanJSONScannerErrorArrayClose = -204,
    ScanJSONScannerErrorStringStart = -301,
    ScanJSONScannerErrorStringUnicode = -302,
    ScanJSONScannerErrorStringEscape = -303,
    ScanJSONScannerErrorStringEnd = -304,
    ScanJSONScannerErrorNumber = -401,
};

// Containers deeper than this fail with ScanJSONScannerErrorNestedTooDeep.
inline constexpr unsigned ScanJSONScannerMaxDepth = 512;

class ScanJSONScanner : public ScanDataScanner {
public:
    enum : uint32_t {
        ScanJSONScannerOptionsMutableContainers = 1,
        ScanJSONScannerOptionsMutableStrings = 2,
    };

    ScanJSONScanner();

    // Detects the encoding and restarts on the data's UTF-8 form; false with code -12 when it
    // decodes neither in the detected encoding nor in the allowed one.
    bool setData(std::shared_ptr<ns::Data> data, std::shared_ptr<ns::Error>* error);
    void setData(std::shared_ptr<ns::Data> data) { setData(std::move(data), nullptr); }

    // Each answers whether a value was read; the value (nil for a null while nullObject is nil)
    // goes to `into`. On failure dictionaries, arrays and strings (except an unterminated one)
    // put the position back where they began.
    bool scanJSONObject(ns::Id* into, std::shared_ptr<ns::Error>* error);
    bool scanJSONDictionary(ns::Id* into, std::shared_ptr<ns::Error>* error);
    bool scanJSONArray(ns::Id* into, std::shared_ptr<ns::Error>* error);
    bool scanJSONStringConstant(ns::Id* into, std::shared_ptr<ns::Error>* error);
    bool scanJSONNumberConstant(ns::Id* into, std::shared_ptr<ns::Error>* error);
    // Bytes up to a double quote or a backslash, as text.
    bool scanNotQuoteCharactersIntoString(std::shared_ptr<ns::String>* into);

    // An error in the scanner's domain with the position's details.
    std::shared_ptr<ns::Error> error(long code, const char* description) const;

    bool strictEscapeCodes() const { return m_strict_escape_codes; }
    void setStrictEscapeCodes(bool value) { m_strict_escape_codes = value; }
    const ns::Id& nullObject() const { return m_null_object; }
    void setNullObject(ns::Id value) { m_null_object = std::move(value); }
    std::optional<ns::StringEncoding> allowedEncoding() const { return m_allowed_encoding; }
    void setAllowedEncoding(std::optional<ns::StringEncoding> encoding) { m_allowed_encoding = encoding; }
    uint32_t options() const { return m_options; }
    void setOptions(uint32_t options) { m_options = options; }

private:
    bool scanValue(ns::Id* into, std::shared_ptr<ns::Error>* error, unsigned depth);
    bool scanDictionary(ns::Id* into, std::shared_ptr<ns::Error>* error, unsigned depth);
    bool scanArray(ns::Id* into, std::shared_ptr<ns::Error>* error, unsigned depth);
    bool fail(std::shared_ptr<ns::Error>* error, long code, const char* description, size_t restoreTo);
    // Steps a dictionary and an array take alike; `code` and `description` name the container's own error.
    bool scanContainerOpen(uint8_t open, unsigned depth, std::shared_ptr<ns::Error>* error, long code, const char* description, size_t start);
    bool failContainerValue(std::shared_ptr<ns::Error>* error, const std::shared_ptr<ns::Error>& inner, long code, const char* description, size_t start);
    bool scanContainerSeparator(uint8_t close);

    bool m_strict_escape_codes = false;
    ns::Id m_null_object;
    std::optional<ns::StringEncoding> m_allowed_encoding;
    uint32_t m_options = 0;
    bool m_checked_utf8 = true; // false for short data, which is scanned unconverted
};

} // namespace base::jsonscan
