// ns::format: the platform's format strings, so that the system's own strings are used verbatim.
//
// `ns::format("%@/%@?k=%d", base, path, 3)` answers a std::string (wrap it with ns::str for a String).
// Every numeric conversion prints exactly what snprintf prints for the same directive; `%@` prints
// an object's description ("(null)" for nil); `%s` takes C and C++ strings.
// Integer directives cast the argument to the type their length modifier names, as printf does
// after promotion: `%d` of a long long keeps its low int, `%llu` of -1 is 18446744073709551615.
// Floating directives take float, double or an integer (converted to double); `%Lf` casts to long double.
// A mismatched or unknown directive, or too few or too many arguments, raises
// NSInvalidArgumentException in debug builds; release builds print the directive's text verbatim
// (extra arguments are ignored). Neither is ever undefined behaviour.
//
// Types outside the object model print through `%@` when a free function
// `std::string describeForFormat(const T&)` is found for them by argument-dependent lookup,
// so a library adds its own value types without touching the formatter.
#pragma once

#include "platform/foundation/object.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace ns {

namespace format_detail {

// One argument with its C++ type reduced to what the conversions need. It borrows: the
// pointers stay valid for the one format call the argument list is built for.
struct Argument {
    enum class Kind : uint8_t { Signed, Unsigned, Floating, CString, Text, Object, Described, Nil };
    struct TextValue {
        const char* data;
        size_t size;
    };
    struct DescribedValue {
        const void* value;
        std::string (*describe)(const void*);
    };

    Kind kind;
    union {
        long long signedValue;
        unsigned long long unsignedValue;
        double floatingValue;
        const char* cString;
        TextValue text;
        const ns::Object* object;
        DescribedValue described;
    };
};

// Stops ordinary lookup here, so that only argument-dependent lookup finds a type's describeForFormat.
void describeForFormat() = delete;

template <class T>
concept DescribedForFormat = requires(const T& value) {
    { describeForFormat(value) } -> std::convertible_to<std::string>;
};

template <class>
inline constexpr bool unsupportedArgument = false;

template <class T>
struct SharedObject : std::false_type { };
template <class T>
struct SharedObject<std::shared_ptr<T>> : std::is_base_of<ns::Object, std::remove_cv_t<T>> { };

template <class T>
Argument makeArgument(const T& value)
{
    using Plain = std::remove_cv_t<T>;
    Argument argument {};
    if constexpr (std::is_enum_v<Plain>) {
        return makeArgument(static_cast<std::underlying_type_t<Plain>>(value));
    } else if constexpr (std::is_integral_v<Plain>) {
        // bool and the character types promote to int in printf; keep their value and signedness.
        if constexpr (std::is_signed_v<Plain> || std::is_same_v<Plain, bool>) {
            argument.kind = Argument::Kind::Signed;
            argument.signedValue = static_cast<long long>(value);
        } else {
            argument.kind = Argument::Kind::Unsigned;
            argument.unsignedValue = static_cast<unsigned long long>(value);
        }
    } else if constexpr (std::is_same_v<Plain, float> || std::is_same_v<Plain, double>) {
        argument.kind = Argument::Kind::Floating;
        argument.floatingValue = value;
    } else if constexpr (std::is_same_v<Plain, std::nullptr_t>) {
        argument.kind = Argument::Kind::Nil;
    } else if constexpr (std::is_array_v<Plain> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<Plain>>, char>) {
        argument.kind = Argument::Kind::CString;
        argument.cString = value;
    } else if constexpr (std::is_same_v<Plain, const char*> || std::is_same_v<Plain, char*>) {
        argument.kind = Argument::Kind::CString;
        argument.cString = value;
    } else if constexpr (std::is_same_v<Plain, std::string> || std::is_same_v<Plain, std::string_view>) {
        argument.kind = Argument::Kind::Text;
        argument.text = { value.data(), value.size() };
    } else if constexpr (std::is_base_of_v<ns::Object, Plain>) {
        argument.kind = Argument::Kind::Object;
        argument.object = &value;
    } else if constexpr (std::is_pointer_v<Plain> && std::is_base_of_v<ns::Object, std::remove_cv_t<std::remove_pointer_t<Plain>>>) {
        argument.kind = Argument::Kind::Object;
        argument.object = value;
    } else if constexpr (SharedObject<Plain>::value) {
        argument.kind = Argument::Kind::Object;
        argument.object = value.get();
    } else if constexpr (DescribedForFormat<Plain>) {
        argument.kind = Argument::Kind::Described;
        argument.described = { &value, [](const void* described) -> std::string {
                                  return describeForFormat(*static_cast<const Plain*>(described));
                              } };
    } else {
        static_assert(unsupportedArgument<T>, "ns::format has no conversion for this argument type");
    }
    return argument;
}

// What a directive that does not fit its argument does.
enum class Checking {
    BuildDefault, // Raise in debug builds, Lenient in release builds
    Raise,        // NSInvalidArgumentException naming the directive and the argument
    Lenient,      // the directive's text verbatim
};

std::string formatArguments(std::string_view format, std::span<const Argument> arguments,
    Checking checking = Checking::BuildDefault);

} // namespace format_detail

template <class... Args>
std::string format(std::string_view format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return format_detail::formatArguments(format, {});
    } else {
        const format_detail::Argument arguments[] = { format_detail::makeArgument(args)... };
        return format_detail::formatArguments(format, arguments);
    }
}

} // namespace ns
