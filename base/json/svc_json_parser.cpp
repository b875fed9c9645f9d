#include "base/json/svc_json_parser.h"

#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

namespace base {

SvcJsonStreamParserAdapter::SvcJsonStreamParserAdapter()
{
    m_key_stack.reserve(32);
    m_stack.reserve(32);
    m_type_stack.reserve(32);
}

void SvcJsonStreamParserAdapter::pop()
{
    m_stack.pop_back();
    m_type_stack.pop_back();
    m_array = nullptr;
    m_dict = nullptr;
    m_current_type = m_type_stack.empty() ? Type::None : m_type_stack.back();
    if (m_current_type == Type::Array)
        m_array = std::static_pointer_cast<ns::MutableArray>(m_stack.back());
    else if (m_current_type == Type::Object)
        m_dict = std::static_pointer_cast<ns::MutableDictionary>(m_stack.back());
}

void SvcJsonStreamParserAdapter::found(SvcJsonStreamParser& parser, ns::Id value)
{
    switch (m_current_type) {
    case Type::None:
        if (auto array = std::dynamic_pointer_cast<ns::MutableArray>(value))
            m_delegate->parserFoundArray(parser, std::move(array));
        else
            m_delegate->parserFoundObject(parser, std::static_pointer_cast<ns::MutableDictionary>(value));
        break;
    case Type::Object:
        // A later duplicate key replaces the earlier value.
        m_dict->setObject(value, m_key_stack.back());
        m_key_stack.pop_back();
        break;
    case Type::Array:
        m_array->addObject(value);
        break;
    }
}

void SvcJsonStreamParserAdapter::parserFoundObjectStart(SvcJsonStreamParser&)
{
    if (++m_depth > m_levels_to_skip) {
        m_dict = ns::MutableDictionary::create();
        m_stack.push_back(m_dict);
        m_type_stack.push_back(Type::Object);
        m_current_type = Type::Object;
    }
}

void SvcJsonStreamParserAdapter::parserFoundObjectKey(SvcJsonStreamParser&, std::shared_ptr<ns::String> key)
{
    m_key_stack.push_back(std::move(key));
}

void SvcJsonStreamParserAdapter::parserFoundObjectEnd(SvcJsonStreamParser& parser)
{
    if (m_depth-- > m_levels_to_skip) {
        ns::Id value = m_dict;
        pop();
        found(parser, std::move(value));
    }
}

void SvcJsonStreamParserAdapter::parserFoundArrayStart(SvcJsonStreamParser&)
{
    if (++m_depth > m_levels_to_skip) {
        m_array = ns::MutableArray::create();
        m_stack.push_back(m_array);
        m_type_stack.push_back(Type::Array);
        m_current_type = Type::Array;
    }
}

void SvcJsonStreamParserAdapter::parserFoundArrayEnd(SvcJsonStreamParser& parser)
{
    if (m_depth-- > m_levels_to_skip) {
        ns::Id value = m_array;
        pop();
        found(parser, std::move(value));
    }
}

void SvcJsonStreamParserAdapter::parserFoundBoolean(SvcJsonStreamParser& parser, bool value)
{
    found(parser, ns::Number::numberWithBool(value));
}

void SvcJsonStreamParserAdapter::parserFoundNull(SvcJsonStreamParser& parser)
{
    found(parser, ns::Null::null());
}

void SvcJsonStreamParserAdapter::parserFoundNumber(SvcJsonStreamParser& parser, std::shared_ptr<ns::Number> number)
{
    found(parser, std::move(number));
}

void SvcJsonStreamParserAdapter::parserFoundString(SvcJsonStreamParser& parser, std::shared_ptr<ns::String> string)
{
    found(parser, std::move(string));
}

ns::Id SvcJsonParser::objectWithBytes(std::string_view bytes)
{
    SvcJsonStreamParserAccumulator accumulator;
    SvcJsonStreamParserAdapter adapter;
    adapter.setDelegate(&accumulator);
    SvcJsonStreamParser parser;
    parser.setMaxDepth(m_max_depth);
    parser.setDelegate(&adapter);
    switch (parser.parse(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())) {
    case SvcJsonStreamParser::Complete:
        return accumulator.value();
    case SvcJsonStreamParser::WaitingForData:
        m_error = "Unexpected end of input";
        return nullptr;
    case SvcJsonStreamParser::Error:
        m_error = parser.error();
        return nullptr;
    }
    return nullptr;
}

ns::Id SvcJsonParser::objectWithData(const ns::Data* data)
{
    if (!data) {
        m_error = "Input was 'nil'";
        return nullptr;
    }
    return objectWithBytes(data->view());
}

ns::Id SvcJsonParser::objectWithString(const ns::String* string)
{
    if (!string) {
        m_error = "Input was 'nil'";
        return nullptr;
    }
    return objectWithBytes(string->utf8());
}

ns::Id JSONValue(std::string_view text)
{
    SvcJsonParser parser;
    return parser.objectWithString(text);
}

ns::Id JSONValue(const ns::String& text)
{
    return JSONValue(std::string_view(text.utf8()));
}

} // namespace base
