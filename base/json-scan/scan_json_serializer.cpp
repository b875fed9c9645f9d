/*
 * Writes foundation object trees as compact JSON bytes. Each public method makes a fresh Writer,
 * set up by serializerWriter or dataSerializerWriter. The Writer's writeObject dispatches on the
 * object's kind and recurses through writeArray and writeDictionary with a depth counter. The
 * outcome then goes to finish, which answers Data or sets an error, or to raiseOrReturn, which
 * raises instead. ScanJSONSerializer also keeps one shared Data for each of null, false and true.
 */
#include "base/json-scan/scan_json_serializer.h"

#include "base/json-text/json_text.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/format.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <cmath>

namespace base::jsonscan {

namespace {

// Data holding a literal's bytes, built once by each static below.
std::shared_ptr<ns::Data> constant(std::string_view text)
{
    return ns::Data::withString(text);
}

// One serialization: the bytes so far and the reason of the first failure. Each level that sees
// a part fail names the object it handed to that part, so the outermost level's text is what
// the caller gets; a nesting failure keeps its own text, since describing a tree that deep (or
// one that contains itself) would not end.
struct Writer {
    bool dataSerializer = false; // the exception-raising twin's rules
    jsontext::EscapeOptions escape;
    // Text so far; it is discarded when writing fails, so partial output never reaches the caller.
    std::string out;
    std::string message;
    // Set only by enter; it makes partFailed keep the nesting text at every enclosing level.
    bool tooDeep = false;

    bool fail(std::string text)
    {
        // Each call overwrites the last, so the outermost level's text wins.
        message = std::move(text);
        return false;
    }
    bool partFailed(const ns::Id& object)
    {
        if (tooDeep)
            return false;
        // Take an unsupported value inside a dictionary inside an array, passed to
        // serializeObject. The value's own "Cannot serialize data of type" text becomes "Could not
        // serialize object" naming the value, then the dictionary, then the top array.
        return fail(ns::format("Could not serialize object '%@'", object));
    }

    bool writeObject(const ns::Id& object, unsigned depth);
    bool writeNumber(const ns::Number& number);
    void writeString(std::string_view utf8) { jsontext::appendQuoted(out, utf8, escape); }
    bool writeArray(const ns::Array& array, unsigned depth);
    bool writeDictionary(const ns::Dictionary& dictionary, unsigned depth);
    bool enter(unsigned depth)
    {
        // Depth 0 is the top container, so the 513th nested level fails.
        if (depth < ScanJSONMaxDepth)
            return true;
        tooDeep = true;
        return fail(ns::format("Could not serialize objects nested deeper than %u levels", ScanJSONMaxDepth));
    }
};

bool Writer::writeObject(const ns::Id& object, unsigned depth)
{
    bool written;
    // Branch order matters: a ScanSerializedJSONData is kept out of the Data branch, so only the
    // data serializer writes it, and the plain one fails naming its type.
    if (ns::isKind<ns::Null>(object)) {
        out += "null";
        return true;
    } else if (auto number = dynamic_cast<const ns::Number*>(object.get())) {
        written = writeNumber(*number);
    } else if (auto string = object ? object->asString() : nullptr) {
        writeString(string->utf8());
        return true;
    } else if (auto array = dynamic_cast<const ns::Array*>(object.get())) {
        written = writeArray(*array, depth);
    } else if (auto dictionary = dynamic_cast<const ns::Dictionary*>(object.get())) {
        written = writeDictionary(*dictionary, depth);
    } else if (auto data = dynamic_cast<const ns::Data*>(object.get()); data && !dynamic_cast<const ScanSerializedJSONData*>(object.get())) {
        // Bytes stand for their UTF-8 text; bytes that are not text cannot be written.
        written = jsontext::isValidUTF8(data->view());
        if (written)
            writeString(data->view());
    } else if (auto ready = dynamic_cast<const ScanSerializedJSONData*>(object.get()); ready && dataSerializer) {
        if (ready->data())
            out.append(ready->data()->view());
        return true;
    } else if (auto representable = dynamic_cast<const ScanJSONDataRepresentable*>(object.get()); representable && !dataSerializer) {
        auto bytes = representable->JSONDataRepresentation();
        // Representable bytes are appended unchecked; a nil answer fails.
        written = bytes != nullptr;
        if (written)
            out.append(bytes->view());
    } else {
        return fail(ns::format("Cannot serialize data of type '%s'", object ? std::string(object->className()).c_str() : "nil"));
    }
    // Kinds that can fail get their object named here.
    return written || partFailed(object);
}

bool Writer::writeNumber(const ns::Number& number)
{
    // Bool and Char kinds holding 0 or 1 become false or true; a Char holding 65 is written as 65.
    if (number.kind() == ns::Number::Kind::Bool || number.kind() == ns::Number::Kind::Char) {
        long long value = number.longLongValue();
        if (value == 1 || value == 0) {
            out += value ? "true" : "false";
            return true;
        }
    }
    // Decimals answer NaN through their own test; other kinds count as non-finite only when
    // floating.
    auto* decimal = number.kind() == ns::Number::Kind::Decimal ? static_cast<const ns::DecimalNumber*>(&number) : nullptr;
    // "inf" and "nan" are not JSON: the collector could not read the body at all.
    if (decimal ? decimal->isNaN() : (number.isFloating() && !std::isfinite(number.doubleValue())))
        return false;
    // Every other number uses its stringValue. A failure above sets no text, which leaves it to
    // the caller's partFailed.
    out += number.stringValue();
    return true;
}

bool Writer::writeArray(const ns::Array& array, unsigned depth)
{
    if (!enter(depth))
        return false;
    out += '[';
    const size_t count = array.count();
    for (size_t i = 0; i < count; ++i) {
        if (i)
            out += ',';
        ns::Id element = array.objectAtIndex(i);
        // Stops at the first failing element without renaming the text; writeObject above names
        // the array.
        if (!writeObject(element, depth + 1))
            return false;
    }
    out += ']';
    return true;
}

bool Writer::writeDictionary(const ns::Dictionary& dictionary, unsigned depth)
{
    if (!enter(depth))
        return false;
    out += '{';
    bool first = true;
    bool written = true;
    // Pairs come in the dictionary's own enumeration order, and stop ends the walk at the first
    // failure.
    dictionary.enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool& stop) {
        if (!first)
            out += ',';
        first = false;
        const ns::String* text = key ? key->asString() : nullptr;
        // A key that is not a string fails naming the key.
        if (!text) {
            written = partFailed(key);
        } else {
            writeString(text->utf8());
            out += ':';
            // Unlike in writeArray, each failing value is named here.
            written = writeObject(value, depth + 1) || partFailed(value);
        }
        stop = !written;
    });
    if (!written)
        return false;
    out += '}';
    return true;
}

std::shared_ptr<ns::Data> finish(Writer& writer, bool written, std::shared_ptr<ns::Error>* error)
{
    if (written)
        return ns::Data::withString(writer.out);
    // The error carries code -1 and the first failure's final text.
    if (error)
        *error = ns::Error::withDescription(ScanJSONSerializerErrorDomain, -1, writer.message);
    return nullptr;
}

std::shared_ptr<ns::Data> raiseOrReturn(Writer& writer, bool written)
{
    // Raises NSGenericException with the same text finish would put in the error.
    if (!written)
        ns::Exception::raise(ns::NSGenericException, writer.message);
    return ns::Data::withString(writer.out);
}

Writer serializerWriter(uint32_t options)
{
    Writer writer;
    // Only slash escaping follows the options; bit 1 turns it on.
    writer.escape.escapeSlash = options & ScanJSONSerializer::ScanJSONSerializerOptionsEscapeSlashes;
    return writer;
}

Writer dataSerializerWriter()
{
    Writer writer;
    writer.dataSerializer = true;
    // The data serializer always escapes '/' and writes ScanSerializedJSONData bytes.
    writer.escape.escapeSlash = true;
    return writer;
}

} // namespace

const std::shared_ptr<ns::Data>& ScanJSONSerializer::nullData()
{
    // Built on the first call; every call answers the same Data object.
    static const auto data = constant("null");
    return data;
}

const std::shared_ptr<ns::Data>& ScanJSONSerializer::falseData()
{
    static const auto data = constant("false");
    return data;
}

const std::shared_ptr<ns::Data>& ScanJSONSerializer::trueData()
{
    static const auto data = constant("true");
    return data;
}

bool ScanJSONSerializer::isValidJSONObject(const ns::Id& object) const
{
    // An array holding, say, a ScanSerializedJSONData passes here and still fails in
    // serializeObject.
    return ns::isKind<ns::Null>(object) || ns::isKind<ns::Number>(object) || ns::isKind<ns::String>(object) || ns::isKind<ns::Array>(object)
        || ns::isKind<ns::Dictionary>(object) || ns::isKind<ns::Data>(object) || dynamic_cast<const ScanJSONDataRepresentable*>(object.get());
}

std::shared_ptr<ns::Data> ScanJSONSerializer::serializeObject(const ns::Id& object, std::shared_ptr<ns::Error>* error)
{
    // Null and numbers go straight to the shared constants where possible, so "true" from
    // serializeObject is trueData() itself.
    if (ns::isKind<ns::Null>(object))
        return nullData();
    if (auto number = ns::as<ns::Number>(object))
        return serializeNumber(*number, error);
    Writer writer = serializerWriter(m_options);
    bool written = writer.writeObject(object, 0);
    return finish(writer, written, error);
}

std::shared_ptr<ns::Data> ScanJSONSerializer::serializeNull(const ns::Id&, std::shared_ptr<ns::Error>*)
{
    return nullData();
}

std::shared_ptr<ns::Data> ScanJSONSerializer::serializeNumber(const ns::Number& number, std::shared_ptr<ns::Error>* error)
{
    Writer writer = serializerWriter(m_options);
    // writeNumber sets no text of its own, so partFailed names the number.
    bool written = writer.writeNumber(number) || writer.partFailed(number.self());
    // A Bool holding 1 writes "true" and is swapped for the shared trueData().
    if (written && writer.out == "true")
        return trueData();
    if (written && writer.out == "false")
        return falseData();
    return finish(writer, written, error);
}

std::shared_ptr<ns::Data> ScanJSONSerializer::serializeString(const ns::String& string, std::shared_ptr<ns::Error>* error)
{
    Writer writer = serializerWriter(m_options);
    writer.writeString(string.utf8());
    // Strings cannot fail, so written is always true.
    return finish(writer, true, error);
}

std::shared_ptr<ns::Data> ScanJSONSerializer::serializeArray(const ns::Array& array, std::shared_ptr<ns::Error>* error)
{
    Writer writer = serializerWriter(m_options);
    bool written = writer.writeArray(array, 0);
    return finish(writer, written, error);
}

std::shared_ptr<ns::Data> ScanJSONSerializer::serializeDictionary(const ns::Dictionary& dictionary, std::shared_ptr<ns::Error>* error)
{
    Writer writer = serializerWriter(m_options);
    bool written = writer.writeDictionary(dictionary, 0);
    return finish(writer, written, error);
}

std::shared_ptr<ns::Data> ScanJSONDataSerializer::serializeObject(const ns::Id& object)
{
    Writer writer = dataSerializerWriter();
    return raiseOrReturn(writer, writer.writeObject(object, 0));
}

std::shared_ptr<ns::Data> ScanJSONDataSerializer::serializeNull(const ns::Id&)
{
    // Answers the shared null Data whatever object is passed.
    return ScanJSONSerializer::nullData();
}

std::shared_ptr<ns::Data> ScanJSONDataSerializer::serializeNumber(const ns::Number& number)
{
    Writer writer = dataSerializerWriter();
    // Unlike ScanJSONSerializer::serializeNumber, true and false come back as new Data each call.
    return raiseOrReturn(writer, writer.writeNumber(number) || writer.partFailed(number.self()));
}

std::shared_ptr<ns::Data> ScanJSONDataSerializer::serializeString(const ns::String& string)
{
    Writer writer = dataSerializerWriter();
    writer.writeString(string.utf8());
    return raiseOrReturn(writer, true);
}

std::shared_ptr<ns::Data> ScanJSONDataSerializer::serializeArray(const ns::Array& array)
{
    Writer writer = dataSerializerWriter();
    return raiseOrReturn(writer, writer.writeArray(array, 0));
}

std::shared_ptr<ns::Data> ScanJSONDataSerializer::serializeDictionary(const ns::Dictionary& dictionary)
{
    Writer writer = dataSerializerWriter();
    return raiseOrReturn(writer, writer.writeDictionary(dictionary, 0));
}

} // namespace base::jsonscan
