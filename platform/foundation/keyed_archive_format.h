// What the keyed archiver and unarchiver share: the archive's fixed names, the layout of a
// decimal number's fields, and the errors a bad archive raises. Internal to the foundation.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/number.h"
#include "platform/foundation/object.h"

#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace ns::archive_format {

inline constexpr std::string_view archiverName = "NSKeyedArchiver";
inline constexpr long long archiveVersion = 100000;

// A coder's key that starts with '$' gets one more, so it is never taken for the archive's own.
std::string escapedKey(std::string_view key);

// Sets a variable for one scope, even when the scope is left by an exception.
template <class T>
class ScopedValue {
public:
    ScopedValue(T& variable, T value) : m_variable(variable), m_saved(std::exchange(variable, std::move(value))) { }
    ~ScopedValue() { m_variable = std::move(m_saved); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;

private:
    T& m_variable;
    T m_saved;
};

// NSInvalidUnarchiveOperationException from the unarchiver's `method`.
[[noreturn]] void raiseUnarchive(std::string_view method, const std::string& reason);
// A corrupt archive, found while decoding an object.
[[noreturn]] void raiseCorrupt(const std::string& reason);
// Data that is no keyed archive at all (NSInvalidArgumentException).
[[noreturn]] void raiseIncomprehensible(const std::string& reason);

// NSDecimal as the platform archives it: a 128-bit mantissa in eight 16-bit words.
struct DecimalFields {
    int exponent = 0;
    int length = 0;  // words of mantissa used
    bool negative = false;
    std::shared_ptr<Data> mantissa;
};

DecimalFields decimalFields(const DecimalNumber& decimal);
// The decimal number an archived entry's fields describe; raises when they are out of range.
Id decodeDecimal(const Dictionary& entry);

} // namespace ns::archive_format
