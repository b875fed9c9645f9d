/*
 * Turns raw reply bytes into a ServiceReply. objectWithData decodes the bytes as text and parses
 * the JSON, read then requires an integer code, and data() hands back the data object. integerCode
 * accepts a whole JSON number or a text of decimal digits.
 */
#include "core/service/service_reply.h"

#include "core/service/service_endpoint.h"

#include "base/json/svc_json_parser.h"

#include "platform/foundation/number.h"
#include "platform/foundation/string.h"
#include "platform/foundation/whole_number.h"
#include "platform/net/url_error.h"

#include <charconv>

namespace core {

namespace {

std::optional<long long> integerCode(const ns::Id& value)
{
    if (auto number = ns::as<ns::Number>(value)) {
        return ns::wholeNumber<long long>(*number);
    }
    if (auto text = ns::as<ns::String>(value)) {
        const std::string& digits = text->utf8();
        long long code = 0;
        // The text must parse in full. "12" gives 12, while "12a" stops early and " 12" fails at
        // once, so both give nullopt. Empty text is rejected too.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
        if (error == std::errc() && end == digits.data() + digits.size() && !digits.empty())
            return code;
    }
    return std::nullopt;
}

} // namespace

std::shared_ptr<ns::Dictionary> ServiceReply::objectWithData(const ns::Data* data)
{
    if (!data || data->length() == 0)
        return nullptr;
    auto text = ns::String::withData(*data);
    if (!text)
        return nullptr;
    return ns::as<ns::Dictionary>(base::JSONValue(*text));
}

std::optional<ServiceReply> ServiceReply::read(const ns::Data* data)
{
    auto reply = objectWithData(data);
    if (!reply)
        return std::nullopt;
    auto code = integerCode(reply->objectForKey("code"));
    if (!code)
        return std::nullopt;
    return ServiceReply { reply, *code };
}

std::shared_ptr<ns::Dictionary> ServiceReply::data() const
{
    auto value = reply ? reply->objectForKey("data") : nullptr;
    // An absent or null data field becomes an empty dictionary. Only a data value of another kind,
    // such as an array, makes the caller see nil.
    if (!value || ns::isNull(value))
        return ns::Dictionary::create();
    return ns::as<ns::Dictionary>(value);
}

std::shared_ptr<ns::Error> ServiceReply::badReplyError()
{
    return net::URLErrorWithCode(net::URLErrorBadServerResponse, ServiceEndpoint::current().url);
}

} // namespace core
