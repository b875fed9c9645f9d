/*
 * Provides what the keyed archiver and unarchiver share: escaping a coder's keys that start with
 * '$', the exception messages a bad archive raises, and converting an NSDecimalNumber to and from
 * the platform's NSDecimal fields. The conversion packs the decimal digits into a 128-bit integer
 * held as eight little-endian 16-bit words, and reverses it by rebuilding a digit string with an
 * exponent for DecimalNumber's parser.
 */
#include "platform/foundation/keyed_archive_format.h"

#include "platform/foundation/error.h"

#include <algorithm>
#include <vector>

namespace ns::archive_format {

// A coder's "$class" becomes "$$class"; "name" comes back unchanged.
std::string escapedKey(std::string_view key)
{
    return key.starts_with('$') ? "$" + std::string(key) : std::string(key);
}

[[noreturn]] void raiseUnarchive(std::string_view method, const std::string& reason)
{
    Exception::raise(NSInvalidUnarchiveOperationException,
        "*** -[NSKeyedUnarchiver " + std::string(method) + "]: " + reason);
}

[[noreturn]] void raiseCorrupt(const std::string& reason)
{
    // Corruption found while decoding is always reported with decodeObjectForKey: as the method.
    raiseUnarchive("decodeObjectForKey:", reason);
}

[[noreturn]] void raiseIncomprehensible(const std::string& reason)
{
    Exception::raise(NSInvalidArgumentException,
        "*** -[NSKeyedUnarchiver initForReadingWithData:]: incomprehensible archive (" + reason + ")");
}

DecimalFields decimalFields(const DecimalNumber& decimal)
{
    unsigned __int128 mantissa = 0;
    // The digits build a 128-bit integer: "12345" gives 12345, which is 0x3039.
    for (char digit : decimal.digits())
        mantissa = mantissa * 10 + static_cast<unsigned>(digit - '0');
    std::vector<uint8_t> bytes(16, 0);
    int length = 0;
    // Word 0 of 0x3039 stores byte 0x39 and then 0x30, and length ends at 1, one past the highest
    // nonzero word.
    for (int word = 0; word < 8; ++word) {
        auto value = static_cast<uint16_t>(mantissa & 0xFFFF);
        mantissa >>= 16;
        bytes[size_t(2 * word)] = static_cast<uint8_t>(value & 0xFF);
        bytes[size_t(2 * word + 1)] = static_cast<uint8_t>(value >> 8);
        if (value)
            length = word + 1;
    }
    // NaN goes as length 0 with negative set and exponent 0; decodeDecimal reads that pair back as
    // notANumber, while length 0 without negative is zero.
    bool nan = decimal.isNaN();
    return { nan ? 0 : decimal.exponent(), nan ? 0 : length, nan || decimal.isNegative(), Data::create(std::move(bytes)) };
}

Id decodeDecimal(const Dictionary& entry)
{
    auto exponent = entry.objectForKeyAs<Number>("NS.exponent");
    auto length = entry.objectForKeyAs<Number>("NS.length");
    auto negative = entry.objectForKeyAs<Number>("NS.negative");
    auto mantissa = entry.objectForKeyAs<Data>("NS.mantissa");
    auto byteOrder = entry.objectForKeyAs<Number>("NS.mantissa.bo");
    if (!exponent || !length || !negative || !mantissa)
        raiseCorrupt("NSDecimalNumber lacks its NS.exponent, NS.length, NS.negative or NS.mantissa");
    long long words = length->longLongValue();
    long long power = exponent->longLongValue();
    if (words < 0 || words > 8 || mantissa->length() < size_t(words) * 2 || power < -128 || power > 127)
        raiseCorrupt("NSDecimalNumber fields are out of range");
    if (words == 0)
        return negative->boolValue() ? Id(DecimalNumber::notANumber()) : Id(DecimalNumber::zero());
    // A missing NS.mantissa.bo is taken as little-endian, the order decimalFields writes.
    bool littleEndian = !byteOrder || byteOrder->longLongValue() == 1;
    unsigned __int128 value = 0;
    // Words are folded from the most significant down: length 1 with bytes 0x39, 0x30 gives
    // 0x3039, whose digits are "12345"; with exponent -2 the parsed text is "12345e-2", which is
    // 123.45.
    for (long long word = words - 1; word >= 0; --word) {
        uint8_t first = mantissa->bytes()[2 * word], second = mantissa->bytes()[2 * word + 1];
        value = (value << 16) | (littleEndian ? (second << 8 | first) : (first << 8 | second));
    }
    std::string digits;
    for (; value; value /= 10)
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
    if (digits.empty())
        return DecimalNumber::zero();
    std::reverse(digits.begin(), digits.end());
    auto decimal = DecimalNumber::decimalNumberWithString(
        (negative->boolValue() ? "-" : "") + digits + "e" + std::to_string(power));
    if (!decimal)
        raiseCorrupt("NSDecimalNumber fields are out of range");
    return decimal;
}

} // namespace ns::archive_format
