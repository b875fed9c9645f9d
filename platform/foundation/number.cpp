/*
 * Number keeps a kind tag and three payload slots, and the factories fill only the slot for the
 * kind: signed integers and Bool in m_int, unsigned in m_uint, float and double in m_double.
 * Accessors dispatch on isUnsigned, then isInteger, then read m_double, saturating wherever a real
 * must become an integer. Comparison orders integers of mixed signedness without overflow and
 * widens mixed integer and real values to long double. Anything involving a Decimal goes through
 * DecimalNumber. The hash agrees with that equality for integral values.
 */
#include "platform/foundation/number.h"

#include "platform/foundation/string.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace ns {

namespace {

std::shared_ptr<Number> makeSigned(Number::Kind kind, int64_t value)
{
    return makeObject<Number>(Number::Token {}, kind, value, 0, 0.0);
}

std::shared_ptr<Number> makeUnsigned(Number::Kind kind, uint64_t value)
{
    return makeObject<Number>(Number::Token {}, kind, 0, value, 0.0);
}

std::shared_ptr<Number> makeReal(Number::Kind kind, double value)
{
    return makeObject<Number>(Number::Token {}, kind, 0, 0, value);
}

template <class T>
std::string shortest(T value)
{
    // NaN and infinities are spelled out here rather than left to to_chars, so NaN reads "nan"
    // whatever its sign.
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char buffer[64];
    // Without a precision, to_chars gives the shortest text that reads back to the same value: 0.1
    // gives "0.1".
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

template <class T>
ComparisonResult order(T a, T b)
{
    return a < b ? ComparisonResult::Ascending : (b < a ? ComparisonResult::Descending : ComparisonResult::Same);
}

long long saturatingSigned(double value)
{
    if (std::isnan(value))
        return 0;
    // Limits are checked as doubles before casting, since casting an out-of-range double to an
    // integer is undefined: 1e20 gives the largest long long, and NaN gives 0.
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<long long>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<long long>::min();
    return static_cast<long long>(value);
}

unsigned long long saturatingUnsigned(double value)
{
    if (std::isnan(value))
        return 0;
    // Negative values go through the signed path and wrap: -1.0 becomes -1, then
    // 18446744073709551615.
    if (value < 0)
        return static_cast<unsigned long long>(saturatingSigned(value));
    if (value >= 18446744073709551615.0)
        return std::numeric_limits<unsigned long long>::max();
    return static_cast<unsigned long long>(value);
}

} // namespace

// Bools are the two shared instances, so every true Number is the same object.
std::shared_ptr<Number> Number::numberWithBool(bool value) { return value ? yes() : no(); }
std::shared_ptr<Number> Number::numberWithChar(signed char value) { return makeSigned(Kind::Char, value); }
std::shared_ptr<Number> Number::numberWithUnsignedChar(unsigned char value) { return makeUnsigned(Kind::UnsignedChar, value); }
std::shared_ptr<Number> Number::numberWithShort(short value) { return makeSigned(Kind::Short, value); }
std::shared_ptr<Number> Number::numberWithUnsignedShort(unsigned short value) { return makeUnsigned(Kind::UnsignedShort, value); }
std::shared_ptr<Number> Number::numberWithInt(int value) { return makeSigned(Kind::Int, value); }
std::shared_ptr<Number> Number::numberWithUnsignedInt(unsigned value) { return makeUnsigned(Kind::UnsignedInt, value); }
std::shared_ptr<Number> Number::numberWithLong(long value) { return makeSigned(Kind::Long, value); }
std::shared_ptr<Number> Number::numberWithUnsignedLong(unsigned long value) { return makeUnsigned(Kind::UnsignedLong, value); }
std::shared_ptr<Number> Number::numberWithLongLong(long long value) { return makeSigned(Kind::LongLong, value); }
std::shared_ptr<Number> Number::numberWithUnsignedLongLong(unsigned long long value) { return makeUnsigned(Kind::UnsignedLongLong, value); }
std::shared_ptr<Number> Number::numberWithFloat(float value) { return makeReal(Kind::Float, value); }
std::shared_ptr<Number> Number::numberWithDouble(double value) { return makeReal(Kind::Double, value); }

const std::shared_ptr<Number>& Number::yes()
{
    // Never destroyed, like every shared instance that threads outliving static destruction use.
    static const auto* shared = new std::shared_ptr<Number>(makeSigned(Kind::Bool, 1));
    return *shared;
}

const std::shared_ptr<Number>& Number::no()
{
    static const auto* shared = new std::shared_ptr<Number>(makeSigned(Kind::Bool, 0));
    return *shared;
}

const char* Number::objCType() const
{
    switch (m_kind) {
    case Kind::Bool:
    // Bool reports the char code and the long kinds report the 64-bit codes, so Bool and Char
    // share a code, as do Long and LongLong and the unsigned pair.
    case Kind::Char: return "c";
    case Kind::UnsignedChar: return "C";
    case Kind::Short: return "s";
    case Kind::UnsignedShort: return "S";
    case Kind::Int: return "i";
    case Kind::UnsignedInt: return "I";
    case Kind::Long:
    case Kind::LongLong: return "q";
    case Kind::UnsignedLong:
    case Kind::UnsignedLongLong: return "Q";
    case Kind::Float: return "f";
    case Kind::Double:
    case Kind::Decimal: return "d";
    }
    // Reached only for a kind value outside the enumerators.
    return "d";
}

bool Number::isInteger() const
{
    return !isFloating() && m_kind != Kind::Decimal;
}

bool Number::isUnsigned() const
{
    switch (m_kind) {
    case Kind::UnsignedChar:
    case Kind::UnsignedShort:
    case Kind::UnsignedInt:
    case Kind::UnsignedLong:
    case Kind::UnsignedLongLong:
        return true;
    default:
        return false;
    }
}

bool Number::boolValue() const
{
    if (isUnsigned())
        return m_uint != 0;
    if (isInteger())
        return m_int != 0;
    return doubleValue() != 0.0;
}

long long Number::longLongValue() const
{
    if (isUnsigned())
        return static_cast<long long>(m_uint);
    if (isInteger())
        return m_int;
    // A real is truncated toward zero within the long long range: 2.9 gives 2.
    return saturatingSigned(m_double);
}

unsigned long long Number::unsignedLongLongValue() const
{
    if (isUnsigned())
        return m_uint;
    // A negative signed value wraps: -1 gives 18446744073709551615.
    if (isInteger())
        return static_cast<unsigned long long>(m_int);
    return saturatingUnsigned(m_double);
}

double Number::doubleValue() const
{
    if (isUnsigned())
        return static_cast<double>(m_uint);
    if (isInteger())
        return static_cast<double>(m_int);
    return m_double;
}

std::string Number::stringValue() const
{
    if (isUnsigned())
        return std::to_string(m_uint);
    if (isInteger())
        return std::to_string(m_int);
    // A float is formatted at float precision, so 0.1f reads "0.1" rather than the digits of its
    // double widening.
    if (m_kind == Kind::Float)
        return shortest(static_cast<float>(m_double));
    return shortest(m_double);
}

std::shared_ptr<String> Number::stringValueObject() const
{
    return String::create(stringValue());
}

ComparisonResult Number::compare(const Number& other) const
{
    if (m_kind == Kind::Decimal || other.m_kind == Kind::Decimal) {
        // A Decimal operand is used as is; any other operand is rebuilt from its string form.
        auto toDecimal = [](const Number& n) -> std::shared_ptr<DecimalNumber> {
            if (n.m_kind == Kind::Decimal)
                return std::static_pointer_cast<DecimalNumber>(std::const_pointer_cast<Object>(n.shared_from_this()));
            return DecimalNumber::decimalNumberWithString(n.stringValue());
        };
        auto a = toDecimal(*this);
        auto b = toDecimal(other);
        if (a && b)
            return a->compareDecimal(*b);
        // When either conversion yields nothing, the comparison falls back to doubles.
        return order(doubleValue(), other.doubleValue());
    }
    if (isInteger() && other.isInteger()) {
        // Signs are settled first, so a huge unsigned value is never compared as a negative signed
        // one: LongLong -1 against UnsignedLongLong 2^63 is Ascending.
        bool aNegative = !isUnsigned() && m_int < 0;
        bool bNegative = !other.isUnsigned() && other.m_int < 0;
        if (aNegative != bNegative)
            return aNegative ? ComparisonResult::Ascending : ComparisonResult::Descending;
        if (aNegative)
            return order(m_int, other.m_int);
        // Both values are non-negative here, so both fit unsigned long long exactly.
        return order(unsignedLongLongValue(), other.unsignedLongLongValue());
    }
    // Long double keeps every 64-bit integer exact on this machine.
    auto wide = [](const Number& n) -> long double {
        if (n.isUnsigned())
            return static_cast<long double>(n.m_uint);
        if (n.isInteger())
            return static_cast<long double>(n.m_int);
        return n.m_double;
    };
    return order(wide(*this), wide(other));
}

bool Number::isEqual(const Object& other) const
{
    auto* number = dynamic_cast<const Number*>(&other);
    if (!number)
        return false;
    if (number == this)
        return true;
    // A NaN decimal equals nothing but itself, and the identity check above has already answered
    // that case.
    if ((m_kind == Kind::Decimal && static_cast<const DecimalNumber*>(this)->isNaN())
        || (number->m_kind == Kind::Decimal && static_cast<const DecimalNumber*>(number)->isNaN()))
        return false;
    return compare(*number) == ComparisonResult::Same;
}

size_t Number::hash() const
{
    // Equal values of different kinds must hash alike: integral values hash as integers.
    if (isUnsigned())
        return std::hash<uint64_t> {}(m_uint);
    if (isInteger())
        return std::hash<uint64_t> {}(static_cast<uint64_t>(m_int));
    double value = doubleValue();
    // Integral reals hash as the integer they equal: 3.0 hashes as 3, and -3.0 hashes with the bit
    // pattern of the int -3, matching their equality with integer Numbers.
    if (std::isfinite(value) && value == std::trunc(value)) {
        // 2^64 is excluded, since it would not fit the cast.
        if (value >= 0 && value < 18446744073709551616.0)
            return std::hash<uint64_t> {}(static_cast<uint64_t>(value));
        if (value < 0 && value >= -9223372036854775808.0)
            return std::hash<uint64_t> {}(static_cast<uint64_t>(static_cast<int64_t>(value)));
    }
    return std::hash<double> {}(value);
}

} // namespace ns
