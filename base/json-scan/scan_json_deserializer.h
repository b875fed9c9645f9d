// The one-call reader over ScanJSONScanner: data in, one JSON value (or a dictionary, or an
// array) out, nil and an error on failure. Bytes after the value are not examined.
#pragma once

#include "base/json-scan/scan_json_scanner.h"

namespace base::jsonscan {

inline constexpr const char* ScanJSONDeserializerErrorDomain = "ScanJSONDeserializerErrorDomain";
inline constexpr long ScanJSONDeserializerErrorNoData = -11;

class ScanJSONDeserializer {
public:
    static std::shared_ptr<ScanJSONDeserializer> deserializer() { return std::make_shared<ScanJSONDeserializer>(); }

    // Made on first use and kept for later calls.
    const std::shared_ptr<ScanJSONScanner>& scanner();
    void setScanner(std::shared_ptr<ScanJSONScanner> scanner) { m_scanner = std::move(scanner); }
    const ns::Id& nullObject() { return scanner()->nullObject(); }
    void setNullObject(ns::Id value) { scanner()->setNullObject(std::move(value)); }
    std::optional<ns::StringEncoding> allowedEncoding() { return scanner()->allowedEncoding(); }
    void setAllowedEncoding(std::optional<ns::StringEncoding> encoding) { scanner()->setAllowedEncoding(encoding); }
    // Kept only: scanning follows the scanner's own options.
    uint32_t options() const { return m_options; }
    void setOptions(uint32_t options) { m_options = options; }

    ns::Id deserialize(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr);
    ns::Id deserializeAsDictionary(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr);
    ns::Id deserializeAsArray(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr);

private:
    enum class Top { Any, Dictionary, Array };
    ns::Id run(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error, Top top);

    std::shared_ptr<ScanJSONScanner> m_scanner;
    uint32_t m_options = 0;
};

// Whatever value the data holds (a dictionary or not), or nil.
ns::Id dictionaryWithJSONData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error = nullptr);
// The same for the UTF-8 form of a string.
ns::Id dictionaryWithJSONString(const ns::String& string, std::shared_ptr<ns::Error>* error = nullptr);

} // namespace base::jsonscan
