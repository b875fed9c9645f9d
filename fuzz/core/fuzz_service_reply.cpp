// Replies of the tracking service, arbitrary bytes, through ServiceReply::read and every
// converter of a reply into model objects, and the merge of a query reply into its order.
// Beyond "no crash": each whole number the core takes from a reply (the reply's code, the
// integer and time fields, the envelope's time in the merge) must agree with a reading of the
// value's own text done here on its digits alone, with no double and no saturating step; a
// converter never answers nil; a merged number is in its order once, with what it was given.
// The input is read twice: whole, as a reply; and as the one value of the code, the times and
// the integer fields of a reply made around it, where the input's own text is the reference.
#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_sandbox.h"

#include "core/converters/reply_converters.h"
#include "core/service/service_reply.h"

#include "base/json/svc_json_parser.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using fuzz_support::check;

// A whole number as the reference reads it: sign, magnitude, and whether it is past every
// 64-bit value. __int128 holds any twenty digits, so nothing here rounds or saturates.
struct Whole {
    bool negative = false;
    unsigned __int128 magnitude = 0;
    bool huge = false;
};

Whole wholeOfDigits(bool negative, std::string_view digits)
{
    Whole whole { negative, 0, false };
    for (char c : digits) {
        whole.magnitude = whole.magnitude * 10 + static_cast<unsigned>(c - '0');
        if (whole.magnitude > ~0ULL) {
            whole.huge = true;
            break;
        }
    }
    return whole;
}

template <class T>
std::optional<T> fitting(const Whole& whole)
{
    if (whole.huge)
        return std::nullopt;
    const __int128 value = whole.negative ? -static_cast<__int128>(whole.magnitude) : static_cast<__int128>(whole.magnitude);
    if (value < static_cast<__int128>(std::numeric_limits<T>::min()) || value > static_cast<__int128>(std::numeric_limits<T>::max()))
        return std::nullopt;
    return static_cast<T>(value);
}

// A number's text in JSON's grammar, or the plain text a decimal writes ("-12.5", "0.001"):
// its integer part (the exponent applied) and whether a fraction is cut off. nullopt when the
// text is no such number, or its exponent is too large to bother with (the parser refuses it).
struct Reading {
    Whole whole;
    bool fraction = false;
    size_t significant = 0; // significant digits of the text as written
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::optional<Reading> readNumberText(std::string_view text)
{
    size_t i = 0;
    bool negative = i < text.size() && text[i] == '-';
    if (negative)
        ++i;
    std::string mantissa;
    size_t point = std::string::npos;
    size_t wholeDigits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i, ++wholeDigits)
        mantissa.push_back(text[i]);
    if (wholeDigits == 0 || (wholeDigits > 1 && mantissa[0] == '0'))
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        point = mantissa.size();
        size_t fractionDigits = 0;
        for (++i; i < text.size() && isDigit(text[i]); ++i, ++fractionDigits)
            mantissa.push_back(text[i]);
        if (fractionDigits == 0)
            return std::nullopt;
    }
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool exponentNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            exponentNegative = text[i++] == '-';
        size_t exponentDigits = 0;
        for (; i < text.size() && isDigit(text[i]); ++i, ++exponentDigits) {
            exponent = exponent * 10 + (text[i] - '0');
            if (exponent > 1000)
                return std::nullopt;
        }
        if (exponentDigits == 0)
            return std::nullopt;
        if (exponentNegative)
            exponent = -exponent;
    }
    if (i != text.size())
        return std::nullopt;
    // The digits before the point, moved by the exponent.
    long long integerDigits = static_cast<long long>(point == std::string::npos ? mantissa.size() : point) + exponent;
    std::string integerPart;
    bool fraction = false;
    for (long long k = 0; k < std::max(integerDigits, static_cast<long long>(mantissa.size())); ++k) {
        char digit = k < static_cast<long long>(mantissa.size()) ? mantissa[static_cast<size_t>(k)] : '0';
        if (k < integerDigits)
            integerPart.push_back(digit);
        else
            fraction = fraction || digit != '0';
    }
    size_t first = integerPart.find_first_not_of('0');
    integerPart = first == std::string::npos ? std::string() : integerPart.substr(first);
    size_t firstSignificant = mantissa.find_first_not_of('0');
    size_t lastSignificant = mantissa.find_last_not_of('0');
    size_t significant = firstSignificant == std::string::npos ? 0 : lastSignificant - firstSignificant + 1;
    return Reading { wholeOfDigits(negative, integerPart), fraction, significant };
}

// The leading integer of a text as the platform's string readings take it: white space, a
// sign, digits; the rest ignored.
Whole leadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    size_t start = i;
    while (i < text.size() && isDigit(text[i]))
        ++i;
    std::string_view digits = text.substr(start, i - start);
    while (!digits.empty() && digits.front() == '0')
        digits.remove_prefix(1);
    return wholeOfDigits(negative, digits);
}

// The reference readings of one value, what the core must make of it.
struct Expected {
    std::optional<long long> code; // a reply's code: a whole number, or a text of only digits
    int32_t integer = 0;           // an integer field: cut toward zero when an int holds it, else 0
    int32_t time = 0;              // a time field: cut toward zero, held within 64 bits, low 32 bits
};

int32_t lowBits(const Whole& whole)
{
    long long held = fitting<long long>(whole).value_or(whole.negative ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max());
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(held)));
}

Expected expectedOf(const ns::Id& value)
{
    Expected expected;
    if (auto decimal = ns::as<ns::DecimalNumber>(value)) {
        if (decimal->isNaN())
            return expected;
        // The decimal's plain text, read again here: the parser's digits, none of its arithmetic.
        auto reading = readNumberText(decimal->stringValue());
        check(reading.has_value());
        if (!reading->fraction)
            expected.code = fitting<long long>(reading->whole);
        expected.integer = fitting<int32_t>(reading->whole).value_or(0);
        expected.time = lowBits(reading->whole);
        return expected;
    }
    if (auto number = ns::as<ns::Number>(value)) {
        // The parser makes no other numbers than decimals and the two booleans.
        check(number->isBoolean());
        expected.integer = expected.time = number->boolValue() ? 1 : 0;
        return expected;
    }
    if (auto text = ns::as<ns::String>(value)) {
        const std::string& utf8 = text->utf8();
        bool digitsOnly = !utf8.empty() && utf8 != "-";
        for (size_t i = 0; i < utf8.size() && digitsOnly; ++i)
            digitsOnly = isDigit(utf8[i]) || (i == 0 && utf8[i] == '-');
        if (digitsOnly) {
            std::string_view digits(utf8);
            bool negative = digits.front() == '-';
            if (negative)
                digits.remove_prefix(1);
            while (!digits.empty() && digits.front() == '0')
                digits.remove_prefix(1);
            expected.code = fitting<long long>(wholeOfDigits(negative, digits));
        }
        Whole leading = leadingInteger(utf8);
        expected.integer = fitting<int32_t>(leading).value_or(0);
        expected.time = lowBits(leading);
        return expected;
    }
    return expected;
}

std::shared_ptr<ns::String> textOf(const ns::Dictionary& dictionary, std::string_view key)
{
    auto value = dictionary.objectForKey(key);
    if (auto text = ns::as<ns::String>(value))
        return text;
    if (auto number = ns::as<ns::Number>(value))
        return number->stringValueObject();
    return nullptr;
}

// Every converter over one dictionary, each whole number checked against its reference.
void convert(const ns::Dictionary& dictionary, const ns::Id& envelopeTime)
{
    auto info = core::DataObject::toInfoObject(dictionary);
    check(info != nullptr);
    check(info->isBold() == static_cast<signed char>(expectedOf(dictionary.objectForKey("isbold")).integer));

    auto number = core::DataObject::toSubExpress(dictionary);
    check(number != nullptr && number->status() == expectedOf(dictionary.objectForKey("status")).integer);

    auto line = core::DataObject::toExProgress(dictionary);
    check(line != nullptr && line->time() == expectedOf(dictionary.objectForKey("time")).time);

    auto company = core::DataObject::toExpressInfo(dictionary);
    check(company != nullptr && company->type() == expectedOf(dictionary.objectForKey("type")).integer);
    check(company->isBold() == static_cast<signed char>(expectedOf(dictionary.objectForKey("isbold")).integer));

    auto product = core::DataObject::toProductInfo(dictionary);
    check(product != nullptr && product->updateTime() == expectedOf(dictionary.objectForKey("update_time")).time);

    check(core::DataObject::toBaseInfo(dictionary) != nullptr);

    auto row = core::DataObject::toOrderBindObject(dictionary);
    check(row != nullptr && row->order() != nullptr && row->subExpressArray() != nullptr);

    // The merge, twice into one order: the number is added once, then updated in place.
    auto order = core::OrderBindObject::create();
    order->order()->setOrderID(textOf(dictionary, "order_id"));
    auto exid = textOf(dictionary, "exid");
    auto exnum = textOf(dictionary, "exnum");
    bool added = core::DataObject::mergeBindInfoObject(dictionary, order, envelopeTime);
    check(added == (exid && exnum));
    bool again = core::DataObject::mergeBindInfoObject(dictionary, order, envelopeTime);
    check(!again);
    auto list = order->subExpressArray();
    check(list != nullptr && list->count() == (added ? 1U : 0U));
    if (added) {
        auto merged = list->objectAtIndexAs<core::SubExpress>(0);
        check(merged != nullptr);
        check(merged->status() == expectedOf(dictionary.objectForKey("status")).integer);
        check(merged->time() == expectedOf(envelopeTime).time);
    }
}

// Each dictionary in the value, the value included, depth first; bounded, since a reply may
// nest as deep as the parser allows.
void convertAll(const ns::Id& value, const ns::Id& envelopeTime, int depth = 0)
{
    if (depth > 8)
        return;
    if (auto dictionary = ns::as<ns::Dictionary>(value)) {
        convert(*dictionary, envelopeTime);
        dictionary->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id& object, bool&) { convertAll(object, envelopeTime, depth + 1); });
    } else if (auto array = ns::as<ns::Array>(value)) {
        for (size_t i = 0; i < array->count(); ++i)
            convertAll(array->objectAtIndex(i), envelopeTime, depth + 1);
    }
}

void readReply(std::string_view text)
{
    auto data = ns::Data::withBytes(text.data(), text.size());
    auto reading = core::ServiceReply::read(data.get());
    auto object = core::ServiceReply::objectWithData(data.get());
    check(reading.has_value() == (object && expectedOf(object->objectForKey("code")).code.has_value()));
    if (!reading)
        return;
    check(reading->code == *expectedOf(object->objectForKey("code")).code);
    reading->data();
    convertAll(reading->reply, reading->reply->objectForKey("time"));
}

// The input as the value of the code of one reply, and of every other whole-number field of
// another: where it is a JSON number of at most 38 significant digits (what a decimal keeps),
// its own text is the reference.
void readAsValue(std::string_view input)
{
    if (input.size() > 200)
        return;
    const std::string value(input);
    const std::string coded = "{\"code\":" + value + ",\"cmd\":\"query.exnum\",\"data\":{}}";
    const std::string fields = "{\"code\":0,\"time\":" + value + ",\"data\":{\"order_id\":\"1\",\"exid\":\"sf\",\"exnum\":\"SF1\",\"status\":"
        + value + ",\"type\":" + value + ",\"update_time\":" + value + ",\"progress\":[{\"text\":\"x\",\"time\":" + value + "}]}}";
    auto text = readNumberText(input);
    if (!text || text->significant > 38) {
        // Not plainly a number (a string, white space around it, a rounded decimal): the first
        // reading holds it to the value the parser made.
        readReply(coded);
        readReply(fields);
        return;
    }
    // The parser takes every JSON number whose exponent it can hold, and refuses the others.
    auto codeData = ns::Data::withBytes(coded.data(), coded.size());
    auto codeReading = core::ServiceReply::read(codeData.get());
    const bool parsed = base::JSONValue(coded) != nullptr;
    check(parsed == (base::JSONValue(fields) != nullptr));
    if (!parsed)
        return;
    check(codeReading.has_value() == (!text->fraction && fitting<long long>(text->whole).has_value()));
    if (codeReading)
        check(codeReading->code == *fitting<long long>(text->whole));

    auto fieldData = ns::Data::withBytes(fields.data(), fields.size());
    auto reading = core::ServiceReply::read(fieldData.get());
    check(reading.has_value());
    auto payload = reading->data();
    check(payload != nullptr);
    const int32_t integer = fitting<int32_t>(text->whole).value_or(0);
    const int32_t time = lowBits(text->whole);
    check(core::DataObject::toSubExpress(*payload)->status() == integer);
    check(core::DataObject::toExpressInfo(*payload)->type() == integer);
    check(core::DataObject::toProductInfo(*payload)->updateTime() == time);
    auto order = core::OrderBindObject::create();
    order->order()->setOrderID(ns::str("1"));
    check(core::DataObject::mergeBindInfoObject(*payload, order, reading->reply->objectForKey("time")));
    auto merged = order->subExpressArray()->objectAtIndexAs<core::SubExpress>(0);
    check(merged->status() == integer && merged->time() == time);
    auto lines = merged->exProgress();
    check(lines && lines->count() == 1 && lines->objectAtIndexAs<core::ExProgress>(0)->time() == time);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Turning a row into an order re-sorts the shared order list, which reads its archive.
    static const fuzz_support::Sandbox sandbox("fuzz-service-reply");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string input(reinterpret_cast<const char*>(bytes), size);
    readReply(input);
    readAsValue(input);
    return 0;
}
