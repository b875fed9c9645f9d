// The compact JSON serializer of the statistics upload body, its exception-raising twin and a
// holder for bytes that are already JSON. Output has no spaces and no line breaks; dictionary
// pairs follow the dictionary's own key order. Strings are escaped so the result is always
// valid JSON: control bytes as \b \t \n \f \r or \u00xx, non-ASCII text as raw UTF-8.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ns {
class Array;
class Data;
class Dictionary;
class Error;
class Number;
class String;
}

namespace base::jsonscan {

// An object that writes itself as ready-made JSON bytes (written unchecked).
class ScanJSONDataRepresentable {
public:
    virtual ~ScanJSONDataRepresentable() = default;
    virtual std::shared_ptr<ns::Data> JSONDataRepresentation() const = 0;
};

// Bytes that are already JSON, written as they are by ScanJSONDataSerializer.
class ScanSerializedJSONData final : public ns::Object {
public:
    explicit ScanSerializedJSONData(std::shared_ptr<ns::Data> data) : m_data(std::move(data)) { }
    std::string_view className() const override { return "ScanSerializedJSONData"; }
    const std::shared_ptr<ns::Data>& data() const { return m_data; }

private:
    std::shared_ptr<ns::Data> m_data;
};

inline constexpr const char* ScanJSONSerializerErrorDomain = "TODO_DOMAIN";
// Deeper nesting fails: a self-containing or hostile tree would exhaust the stack.
inline constexpr unsigned ScanJSONMaxDepth = 512;

class ScanJSONSerializer {
public:
    enum : uint32_t { ScanJSONSerializerOptionsEscapeSlashes = 1 };

    static std::shared_ptr<ScanJSONSerializer> serializer() { return std::make_shared<ScanJSONSerializer>(); }

    uint32_t options() const { return m_options; }
    void setOptions(uint32_t options) { m_options = options; }

    // Looks at the object only, not at what a collection holds.
    bool isValidJSONObject(const ns::Id& object) const;

    // Each answers the JSON bytes or nil; the reason goes to `error` when one is given.
    // "null", "false" and "true" are shared Data objects.
    std::shared_ptr<ns::Data> serializeObject(const ns::Id& object, std::shared_ptr<ns::Error>* error = nullptr);
    std::shared_ptr<ns::Data> serializeNull(const ns::Id& object, std::shared_ptr<ns::Error>* error = nullptr);
    std::shared_ptr<ns::Data> serializeNumber(const ns::Number& number, std::shared_ptr<ns::Error>* error = nullptr);
    std::shared_ptr<ns::Data> serializeString(const ns::String& string, std::shared_ptr<ns::Error>* error = nullptr);
    std::shared_ptr<ns::Data> serializeArray(const ns::Array& array, std::shared_ptr<ns::Error>* error = nullptr);
    std::shared_ptr<ns::Data> serializeDictionary(const ns::Dictionary& dictionary, std::shared_ptr<ns::Error>* error = nullptr);

    static const std::shared_ptr<ns::Data>& nullData();
    static const std::shared_ptr<ns::Data>& falseData();
    static const std::shared_ptr<ns::Data>& trueData();

private:
    uint32_t m_options = 0;
};

// The same layout; failures raise NSGenericException with the same texts, "/" is always
// escaped, and ScanSerializedJSONData stands for its bytes.
class ScanJSONDataSerializer {
public:
    static std::shared_ptr<ScanJSONDataSerializer> serializer() { return std::make_shared<ScanJSONDataSerializer>(); }

    std::shared_ptr<ns::Data> serializeObject(const ns::Id& object);
    std::shared_ptr<ns::Data> serializeNull(const ns::Id& object);
    std::shared_ptr<ns::Data> serializeNumber(const ns::Number& number);
    std::shared_ptr<ns::Data> serializeString(const ns::String& string);
    std::shared_ptr<ns::Data> serializeArray(const ns::Array& array);
    std::shared_ptr<ns::Data> serializeDictionary(const ns::Dictionary& dictionary);
};

} // namespace base::jsonscan
