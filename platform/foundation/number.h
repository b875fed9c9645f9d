// Boxed numbers. A Number remembers the kind it was made from, because writers of JSON and
// archives print a bool, an integer and a double differently; `objCType` answers the platform's
// one-letter type code. YES and NO are two shared instances, compared by identity.
// Equality and hash agree across kinds: 1, 1.0 and the decimal 1 are equal.
#pragma once

#include "platform/foundation/object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ns {

class String;

class Number : public Object {
public:
    enum class Kind {
        Bool,             // "c" on the platform, told apart by identity with YES/NO
        Char,             // c
        UnsignedChar,     // C
        Short,            // s
        UnsignedShort,    // S
        Int,              // i
        UnsignedInt,      // I
        Long,             // q (64-bit platform long)
        UnsignedLong,     // Q
        LongLong,         // q
        UnsignedLongLong, // Q
        Float,            // f
        Double,           // d
        Decimal,          // d (DecimalNumber)
    };

    static std::shared_ptr<Number> numberWithBool(bool value);
    static std::shared_ptr<Number> numberWithChar(signed char value);
    static std::shared_ptr<Number> numberWithUnsignedChar(unsigned char value);
    static std::shared_ptr<Number> numberWithShort(short value);
    static std::shared_ptr<Number> numberWithUnsignedShort(unsigned short value);
    static std::shared_ptr<Number> numberWithInt(int value);
    static std::shared_ptr<Number> numberWithUnsignedInt(unsigned value);
    static std::shared_ptr<Number> numberWithInteger(long value) { return numberWithLong(value); }
    static std::shared_ptr<Number> numberWithUnsignedInteger(unsigned long value) { return numberWithUnsignedLong(value); }
    static std::shared_ptr<Number> numberWithLong(long value);
    static std::shared_ptr<Number> numberWithUnsignedLong(unsigned long value);
    static std::shared_ptr<Number> numberWithLongLong(long long value);
    static std::shared_ptr<Number> numberWithUnsignedLongLong(unsigned long long value);
    static std::shared_ptr<Number> numberWithFloat(float value);
    static std::shared_ptr<Number> numberWithDouble(double value);

    static const std::shared_ptr<Number>& yes();
    static const std::shared_ptr<Number>& no();

    std::string_view className() const override { return "NSNumber"; }
    bool isEqual(const Object& other) const override;
    size_t hash() const override;
    std::string description() const override { return stringValue(); }
    Id copy() const override { return self(); }

    Kind kind() const { return m_kind; }
    const char* objCType() const;
    bool isBoolean() const { return m_kind == Kind::Bool; }
    bool isInteger() const;   // any integer kind, bools included
    bool isUnsigned() const;
    bool isFloating() const { return m_kind == Kind::Float || m_kind == Kind::Double; }

    bool boolValue() const;
    char charValue() const { return static_cast<char>(longLongValue()); }
    int intValue() const { return static_cast<int>(longLongValue()); }
    unsigned unsignedIntValue() const { return static_cast<unsigned>(unsignedLongLongValue()); }
    long integerValue() const { return static_cast<long>(longLongValue()); }
    unsigned long unsignedIntegerValue() const { return static_cast<unsigned long>(unsignedLongLongValue()); }
    virtual long long longLongValue() const;
    virtual unsigned long long unsignedLongLongValue() const;
    virtual double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }

    // The platform's text: integers in decimal, bools "1"/"0", doubles in their shortest
    // round-trip form ("0.1", "1e+100", "inf", "nan"), decimals in their canonical text.
    virtual std::string stringValue() const;
    std::shared_ptr<String> stringValueObject() const;

    ComparisonResult compare(const Number& other) const;

    struct Token {};
    Number(Token, Kind kind, int64_t i, uint64_t u, double d) : m_kind(kind), m_int(i), m_uint(u), m_double(d) { }

protected:
    Number(Kind kind) : m_kind(kind) { }

    Kind m_kind;
    int64_t m_int = 0;      // valid for signed kinds and bools
    uint64_t m_uint = 0;    // valid for unsigned kinds
    double m_double = 0;    // valid for floating kinds
};

inline std::shared_ptr<Number> num(int value) { return Number::numberWithInt(value); }
inline std::shared_ptr<Number> num(long long value) { return Number::numberWithLongLong(value); }
inline std::shared_ptr<Number> num(double value) { return Number::numberWithDouble(value); }
inline std::shared_ptr<Number> boolean(bool value) { return Number::numberWithBool(value); }

// An exact decimal: up to 38 significant digits times a power of ten from -128 to 127,
// as the platform keeps them. Text that does not fit is an error, never a rounded guess.
class DecimalNumber final : public Number {
    // Lets only the factories use the constructor that takes their digits as normalised and in range.
    struct Normalised {};

public:
    // nil when `text` is not a number ("1.5", "-2e10", " 3") or its exponent is out of range.
    // More than 38 significant digits round to 38, as the platform does.
    static std::shared_ptr<DecimalNumber> decimalNumberWithString(std::string_view text);
    static std::shared_ptr<DecimalNumber> fromMantissa(uint64_t mantissa, int exponent, bool negative);
    static const std::shared_ptr<DecimalNumber>& notANumber();
    static const std::shared_ptr<DecimalNumber>& zero();
    static const std::shared_ptr<DecimalNumber>& one();

    std::string_view className() const override { return "NSDecimalNumber"; }

    bool isNaN() const { return m_nan; }
    bool isNegative() const { return m_negative; }
    // Significant digits without leading or trailing zeros ("" for zero) and the power of ten.
    const std::string& digits() const { return m_digits; }
    int exponent() const { return m_exponent; }

    long long longLongValue() const override;
    unsigned long long unsignedLongLongValue() const override;
    double doubleValue() const override;
    // Plain digits, no exponent: "1500", "0.001", "-12.5"; "NaN" for not-a-number.
    std::string stringValue() const override;
    // The same text appended to `out`: writers of large documents make no string per number.
    void appendStringValue(std::string& out) const;

    // Exact comparison of two decimals.
    ComparisonResult compareDecimal(const DecimalNumber& other) const;

    struct DecimalToken {};
    DecimalNumber(DecimalToken, std::string digits, int exponent, bool negative, bool nan);
    DecimalNumber(Normalised, std::string_view digits, int exponent, bool negative);

private:
    static std::shared_ptr<DecimalNumber> withSignificand(uint64_t significand, long long exponent, bool negative);

    std::string m_digits;
    int m_exponent = 0;
    bool m_negative = false;
    bool m_nan = false;
};

} // namespace ns
