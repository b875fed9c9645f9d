/*
 * Runs one ScanJSONScanner over a whole Data object. `run` rejects null or empty data with the
 * no-data error, hands the data to the scanner, and calls the scan for the requested top-level
 * kind. The value is returned only when that scan succeeds. The scanner is made on first use and
 * reused, so settings such as the null object carry over from one call to the next.
 */
#include "base/json-scan/scan_json_deserializer.h"

#include "platform/foundation/data.h"
#include "platform/foundation/error.h"

namespace base::jsonscan {

const std::shared_ptr<ScanJSONScanner>& ScanJSONDeserializer::scanner()
{
    if (!m_scanner)
        m_scanner = std::make_shared<ScanJSONScanner>();
    return m_scanner;
}

ns::Id ScanJSONDeserializer::run(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error, Top top)
{
    if (!data || data->length() == 0) {
        if (error)
            *error = ns::Error::create(ScanJSONDeserializerErrorDomain, ScanJSONDeserializerErrorNoData);
        return nullptr;
    }
    auto& reader = *scanner();
    // When the scanner refuses the data, the error it set is what the caller gets.
    if (!reader.setData(data, error))
        return nullptr;
    ns::Id value;
    bool scanned = top == Top::Dictionary ? reader.scanJSONDictionary(&value, error)
        : top == Top::Array               ? reader.scanJSONArray(&value, error)
                                          : reader.scanJSONObject(&value, error);
    // A value left by a failed scan is not returned.
    return scanned ? value : nullptr;
}

ns::Id ScanJSONDeserializer::deserialize(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    return run(data, error, Top::Any);
}

ns::Id ScanJSONDeserializer::deserializeAsDictionary(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    return run(data, error, Top::Dictionary);
}

ns::Id ScanJSONDeserializer::deserializeAsArray(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    return run(data, error, Top::Array);
}

// A fresh deserializer each call, so the scanner has its default settings.
ns::Id dictionaryWithJSONData(const std::shared_ptr<ns::Data>& data, std::shared_ptr<ns::Error>* error)
{
    return ScanJSONDeserializer().deserialize(data, error);
}

ns::Id dictionaryWithJSONString(const ns::String& string, std::shared_ptr<ns::Error>* error)
{
    // The string's UTF-8 bytes are copied into Data and scanned like any other data.
    return dictionaryWithJSONData(ns::Data::withString(string.utf8()), error);
}

} // namespace base::jsonscan
