#include "platform/foundation/format.h"

#include "platform/foundation/string.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <typeinfo>

namespace ns::format_detail {

namespace {

// The lengths hh, h, l, ll (also written q), z, j, t and L.
enum class Length { None, Char, Short, Long, LongLong, Size, Max, Pointer, LongDouble };

// One directive as written ("%-08.3lx"), with '*' still unresolved.
struct Directive {
    // A view into the format, running from the '%' through the conversion; `run` advances by its
    // size, and `fail` echoes it.
    std::string_view text;
    bool leftAlign = false;
    bool plus = false;
    bool space = false;
    bool alternate = false;
    bool zeroPad = false;
    bool widthFromArgument = false;
    bool precisionFromArgument = false;
    // -1 means no width was given; after '*' is resolved it is never negative.
    int width = -1;
    // -1 means no precision; a '.' with no digits gives 0, as in printf, so "%.f" prints no
    // fraction.
    int precision = -1;
    Length length = Length::None;
    char conversion = 0; // 0 when the text ends inside the directive
};

// With no digits, the count is 0 and the answer is true. It answers false at the first digit that
// takes the value past INT_MAX, with `index` just after that digit. The long long cannot overflow,
// because the value is at most INT_MAX before each step: "2147483648" fails on its last digit.
bool parseCount(std::string_view format, size_t& index, int& count)
{
    long long value = 0;
    while (index < format.size() && format[index] >= '0' && format[index] <= '9') {
        value = value * 10 + (format[index++] - '0');
        if (value > INT_MAX)
            return false;
    }
    count = static_cast<int>(value);
    return true;
}

// Reads the directive starting at the '%' at `start`; false when a count does not fit an int.
bool parseDirective(std::string_view format, size_t start, Directive& directive)
{
    // Flags may come in any order and may repeat; '0' is read only as a flag here, because a width
    // starts with 1 to 9.
    size_t index = start + 1;
    for (; index < format.size(); ++index) {
        char c = format[index];
        if (c == '-')
            directive.leftAlign = true;
        else if (c == '+')
            directive.plus = true;
        else if (c == ' ')
            directive.space = true;
        else if (c == '#')
            directive.alternate = true;
        else if (c == '0')
            directive.zeroPad = true;
        else
            break;
    }
    bool countsFit = true;
    if (index < format.size() && format[index] == '*') {
        directive.widthFromArgument = true;
        ++index;
    } else if (index < format.size() && format[index] >= '1' && format[index] <= '9') {
        // An overflowing width still leaves `index` after its digits, so the precision and
        // conversion are still found.
        countsFit = parseCount(format, index, directive.width);
    }
    if (index < format.size() && format[index] == '.') {
        ++index;
        if (index < format.size() && format[index] == '*') {
            directive.precisionFromArgument = true;
            ++index;
        } else {
            // parseCount runs first, so the precision is parsed even when the width already
            // failed, and the answer stays false either way.
            countsFit = parseCount(format, index, directive.precision) && countsFit;
        }
    }
    // Answers '\0' past the end, so a directive cut short reads no further.
    auto next = [&](size_t offset) { return index + offset < format.size() ? format[index + offset] : '\0'; };
    switch (next(0)) {
    case 'h':
        directive.length = next(1) == 'h' ? Length::Char : Length::Short;
        index += next(1) == 'h' ? 2 : 1;
        break;
    case 'l':
        directive.length = next(1) == 'l' ? Length::LongLong : Length::Long;
        index += next(1) == 'l' ? 2 : 1;
        break;
    // q is another spelling of ll and is rebuilt as "ll" for snprintf.
    case 'q': directive.length = Length::LongLong; ++index; break;
    case 'z': directive.length = Length::Size; ++index; break;
    case 'j': directive.length = Length::Max; ++index; break;
    case 't': directive.length = Length::Pointer; ++index; break;
    case 'L': directive.length = Length::LongDouble; ++index; break;
    default: break;
    }
    // Any character is taken as the conversion, and `convert` rejects unknown ones. At the end of
    // the text the conversion stays 0.
    if (index < format.size())
        directive.conversion = format[index++];
    // The text holds at least the '%', so `run` always moves forward.
    directive.text = format.substr(start, index - start);
    return countsFit;
}

const char* lengthText(Length length)
{
    switch (length) {
    case Length::None: return "";
    case Length::Char: return "hh";
    case Length::Short: return "h";
    case Length::Long: return "l";
    case Length::LongLong: return "ll";
    case Length::Size: return "z";
    case Length::Max: return "j";
    case Length::Pointer: return "t";
    case Length::LongDouble: return "L";
    }
    return "";
}

const char* kindName(Argument::Kind kind)
{
    switch (kind) {
    case Argument::Kind::Signed:
    case Argument::Kind::Unsigned: return "an integer";
    case Argument::Kind::Floating: return "a floating-point number";
    case Argument::Kind::CString:
    case Argument::Kind::Text: return "a C string";
    case Argument::Kind::Object: return "an object";
    case Argument::Kind::Described: return "a value described for %@";
    case Argument::Kind::Nil: return "nil";
    }
    return "an unknown value";
}

// The UTF-8 prefix of `text` that holds at most `units` UTF-16 code units, never splitting a character.
size_t prefixOfUnits(std::string_view text, size_t units, size_t& unitsTaken)
{
    size_t bytes = 0;
    unitsTaken = 0;
    while (bytes < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[bytes]);
        size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        size_t cost = size == 4 ? 2 : 1;
        if (unitsTaken + cost > units)
            break;
        // A sequence cut short at the end of the text is taken only up to the last byte.
        bytes = std::min(text.size(), bytes + size);
        unitsTaken += cost;
    }
    return bytes;
}

// The text being built: on the stack while it is short, so that a short result costs one
// allocation at most (none within the string's small buffer).
class Output {
public:
    void append(std::string_view text)
    {
        if (char* at = extend(text.size()))
            std::memcpy(at, text.data(), text.size());
    }
    void append(size_t count, char c)
    {
        if (char* at = extend(count))
            std::memset(at, c, count);
    }

    // Room to write in place, NUL included; empty once the text has moved to the heap.
    char* room(size_t& size)
    {
        // Once spilled, `size` is 0, so `print` falls back to its scratch buffer.
        size = m_spilled ? 0 : sizeof m_small - m_size;
        return m_small + m_size;
    }
    // Only for text that snprintf wrote in place through `room`, and whose length fit with its
    // NUL.
    void commit(size_t count) { m_size += count; }

    // Grows by `count` bytes and answers where they start; one byte more is writable for a NUL.
    char* extend(size_t count)
    {
        // The strict less-than keeps one byte free for a NUL: with m_size 250, a count of 5
        // reaches 255, and the NUL goes at index 255.
        if (!m_spilled && m_size + count < sizeof m_small) {
            char* at = m_small + m_size;
            m_size += count;
            return at;
        }
        if (!m_spilled) {
            // At least 512 bytes are reserved. Only the committed m_size bytes are copied, so
            // anything written past them and never committed is dropped.
            m_large.reserve(std::max(2 * sizeof m_small, m_size + count));
            m_large.assign(m_small, m_size);
            m_spilled = true;
        }
        size_t start = m_large.size();
        m_large.resize(start + count);
        // A NUL written over data()[size()] is allowed: one is already there.
        return m_large.data() + start;
    }

    std::string take() { return m_spilled ? std::move(m_large) : std::string(m_small, m_size); }

private:
    // Its last byte is always left free for the NUL that snprintf writes.
    char m_small[256];
    size_t m_size = 0;
    bool m_spilled = false;
    std::string m_large;
};

class Formatter {
public:
    Formatter(std::string_view format, std::span<const Argument> arguments, bool raise)
        : m_format(format)
        , m_arguments(arguments)
        , m_raise(raise)
    {
    }

    std::string run()
    {
        size_t index = 0;
        while (index < m_format.size()) {
            size_t percent = m_format.find('%', index);
            if (percent == std::string_view::npos) {
                m_out.append(m_format.substr(index));
                break;
            }
            m_out.append(m_format.substr(index, percent - index));
            Directive directive;
            bool countsFit = parseDirective(m_format, percent, directive);
            // This advances past the directive even when it fails, so that formatting resumes
            // after its text.
            index = percent + directive.text.size();
            // An overflowing count consumes no argument, so every later directive takes the
            // arguments in order from where this one stopped.
            if (!countsFit)
                fail(directive, "has a width or precision beyond the int range");
            else
                convert(directive);
        }
        // Surplus arguments are reported only when raising; a shortage is reported per directive
        // in `take`.
        if (m_next < m_arguments.size() && m_raise)
            Exception::raise(NSInvalidArgumentException, "ns::format(\"" + std::string(m_format) + "\"): "
                    + std::to_string(m_arguments.size()) + " arguments given, the format uses " + std::to_string(m_next));
        return m_out.take();
    }

private:
    // Debug builds stop at the first fault; release builds print the directive and go on.
    // `argument` counts from 1 and names the argument at fault, or the next one.
    void fail(const Directive& directive, const std::string& problem, size_t argument = 0)
    {
        // Example: "%d %s" given (1, 2) fails on "%s" after taking the second argument, so the
        // message names argument 2. Calls that pass no argument number report m_next + 1.
        if (m_raise)
            Exception::raise(NSInvalidArgumentException, "ns::format(\"" + std::string(m_format) + "\"): "
                    + std::string(directive.text) + " (argument " + std::to_string(argument ? argument : m_next + 1) + ") " + problem);
        m_out.append(directive.text);
    }

    // The next argument, or null (after reporting) when the list has run out.
    const Argument* take(const Directive& directive)
    {
        // m_next does not move when the list is used up, so every later directive reports the same
        // missing argument.
        if (m_next >= m_arguments.size()) {
            fail(directive, "has no argument");
            return nullptr;
        }
        return &m_arguments[m_next++];
    }

    // The argument is consumed even when its kind is wrong, so m_next, passed to `fail`, is its
    // 1-based number.
    bool takeCount(const Directive& directive, int& count)
    {
        const Argument* argument = take(directive);
        if (!argument)
            return false;
        if (argument->kind != Argument::Kind::Signed && argument->kind != Argument::Kind::Unsigned) {
            fail(directive, std::string("expects an int for '*', got ") + kindName(argument->kind), m_next);
            return false;
        }
        count = argument->kind == Argument::Kind::Signed ? static_cast<int>(argument->signedValue)
                                                         : static_cast<int>(argument->unsignedValue);
        return true;
    }

    void convert(Directive& directive)
    {
        // "%%" takes no argument; "%5%" also prints a single '%'.
        if (directive.conversion == '%') {
            m_out.append(1, '%');
            return;
        }
        // A negative '*' width means left alignment, a negative '*' precision none, as in printf.
        if (directive.widthFromArgument) {
            // The width is taken before the precision, so "%*.*f" uses its arguments in printf's
            // order.
            if (!takeCount(directive, directive.width))
                return;
            if (directive.width < 0) {
                // INT_MIN has no positive int counterpart, so it cannot be negated.
                if (directive.width == INT_MIN) {
                    fail(directive, "has a width beyond the int range", m_next);
                    return;
                }
                directive.leftAlign = true;
                // Example: a '*' width of -5 becomes a left-aligned width of 5.
                directive.width = -directive.width;
            }
        }
        if (directive.precisionFromArgument) {
            if (!takeCount(directive, directive.precision))
                return;
            // A negative precision is treated as if none had been given.
            if (directive.precision < 0)
                directive.precision = -1;
        }
        // Conversions not listed here, such as 'p' or 'n', fail as unknown.
        switch (directive.conversion) {
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            return convertInteger(directive);
        case 'c':
            return convertCharacter(directive);
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            return convertFloating(directive);
        case 's':
            return convertCString(directive);
        case '@':
            return convertObject(directive);
        case '\0':
            // The format ended inside the directive, as in "abc %5".
            return fail(directive, "is incomplete");
        default:
            return fail(directive, "is not a known conversion");
        }
    }

    // The argument for a directive that takes one of `accepted` kinds; null after reporting otherwise.
    const Argument* takeOf(const Directive& directive, std::initializer_list<Argument::Kind> accepted, const char* expected)
    {
        // A wrong kind is still consumed, which moves m_next past it.
        const Argument* argument = take(directive);
        if (!argument)
            return nullptr;
        for (Argument::Kind kind : accepted) {
            if (argument->kind == kind)
                return argument;
        }
        fail(directive, std::string("expects ") + expected + ", got " + kindName(argument->kind), m_next);
        return nullptr;
    }

    // The directive rebuilt for snprintf with '*' resolved and the length spelled in C's terms.
    void rebuild(const Directive& directive, char* spec) const
    {
        // 48 bytes covers the longest directive: '%', five flags, 10 width digits, '.', 10
        // precision digits, two length letters, the conversion and a NUL come to 31. Each to_chars
        // gets 11 bytes, and a non-negative int needs at most 10.
        char* p = spec;
        *p++ = '%';
        if (directive.leftAlign)
            *p++ = '-';
        if (directive.plus)
            *p++ = '+';
        if (directive.space)
            *p++ = ' ';
        if (directive.alternate)
            *p++ = '#';
        if (directive.zeroPad)
            *p++ = '0';
        if (directive.width >= 0)
            p = std::to_chars(p, p + 11, directive.width).ptr;
        if (directive.precision >= 0) {
            *p++ = '.';
            p = std::to_chars(p, p + 11, directive.precision).ptr;
        }
        for (const char* length = lengthText(directive.length); *length; ++length)
            *p++ = *length;
        *p++ = directive.conversion;
        *p = '\0';
    }

    template <class T>
    void print(const Directive& directive, T value)
    {
        char spec[48];
        rebuild(directive, spec);
        size_t room = 0;
        // The text is written straight into Output's small buffer when at least 128 bytes are free
        // there; otherwise it goes to `scratch`.
        char* at = m_out.room(room);
        char scratch[128];
        if (room < sizeof scratch) {
            at = scratch;
            room = sizeof scratch;
        }
        // snprintf answers the full length the text needs, even when it had to cut the text short.
        int count = std::snprintf(at, room, spec, value);
        if (count < 0)
            return fail(directive, "cannot be printed");
        size_t size = static_cast<size_t>(count);
        // A size below `room` means the text fit along with its NUL.
        if (size < room) {
            if (at == scratch)
                m_out.append({ scratch, size });
            else
                m_out.commit(size);
            return;
        }
        // The text is printed again, straight into space grown by exactly `size`; extend keeps one
        // more byte writable for the NUL. Example: "%300d" needs 300 bytes, more than scratch
        // holds, so it takes this path.
        std::snprintf(m_out.extend(size), size + 1, spec, value);
    }

    template <class Signed, class Unsigned>
    void printInteger(const Directive& directive, unsigned long long bits)
    {
        // Conversion to an integer type keeps the value modulo 2^N, which is printf's cast.
        if (directive.conversion == 'd' || directive.conversion == 'i')
            print(directive, static_cast<Signed>(bits));
        else
            print(directive, static_cast<Unsigned>(bits));
    }

    void convertInteger(const Directive& directive)
    {
        // L is refused here, so the LongDouble case in the switch below is never reached.
        if (directive.length == Length::LongDouble)
            return fail(directive, "has a length modifier integers do not take");
        const Argument* argument = takeOf(directive, { Argument::Kind::Signed, Argument::Kind::Unsigned }, "an integer");
        if (!argument)
            return;
        // Both kinds become a 64-bit pattern, and printInteger cuts it down: 300 under %hhd
        // becomes signed char 44, and -1 under %u becomes 4294967295 when unsigned is 32 bits.
        unsigned long long bits = argument->kind == Argument::Kind::Signed ? static_cast<unsigned long long>(argument->signedValue)
                                                                           : argument->unsignedValue;
        switch (directive.length) {
        case Length::None: return printInteger<int, unsigned>(directive, bits);
        case Length::Char: return printInteger<signed char, unsigned char>(directive, bits);
        case Length::Short: return printInteger<short, unsigned short>(directive, bits);
        case Length::Long: return printInteger<long, unsigned long>(directive, bits);
        case Length::LongLong: return printInteger<long long, unsigned long long>(directive, bits);
        case Length::Size: return printInteger<std::make_signed_t<size_t>, size_t>(directive, bits);
        case Length::Max: return printInteger<intmax_t, uintmax_t>(directive, bits);
        case Length::Pointer: return printInteger<ptrdiff_t, std::make_unsigned_t<ptrdiff_t>>(directive, bits);
        case Length::LongDouble: return;
        }
    }

    void convertCharacter(const Directive& directive)
    {
        // %lc would take a wide character, which this platform's strings never hold.
        if (directive.length != Length::None)
            return fail(directive, "has a length modifier %c does not take");
        const Argument* argument = takeOf(directive, { Argument::Kind::Signed, Argument::Kind::Unsigned }, "a character");
        if (!argument)
            return;
        // %c is printed from an int, which printf writes as an unsigned char.
        print(directive, argument->kind == Argument::Kind::Signed ? static_cast<int>(argument->signedValue)
                                                                 : static_cast<int>(argument->unsignedValue));
    }

    void convertFloating(const Directive& directive)
    {
        // l is accepted and changes nothing, since %lf means %f; L prints as long double.
        if (directive.length != Length::None && directive.length != Length::Long && directive.length != Length::LongDouble)
            return fail(directive, "has a length modifier floating-point numbers do not take");
        const Argument* argument = takeOf(directive,
            { Argument::Kind::Floating, Argument::Kind::Signed, Argument::Kind::Unsigned }, "a floating-point number");
        if (!argument)
            return;
        // Integers are accepted and converted to double, so 3 under "%.1f" prints "3.0"; values
        // beyond 2^53 may round.
        double value = argument->kind == Argument::Kind::Floating ? argument->floatingValue
            : argument->kind == Argument::Kind::Signed            ? static_cast<double>(argument->signedValue)
                                                                  : static_cast<double>(argument->unsignedValue);
        if (directive.length == Length::LongDouble)
            print(directive, static_cast<long double>(value));
        else
            print(directive, value);
    }

    // Pads to the directive's width with spaces; '0' is ignored for text, as printf ignores it.
    void appendPadded(const Directive& directive, std::string_view text, size_t length)
    {
        // A width of 0 or -1 adds no padding; a width of 6 with a length of 2 adds 4 spaces.
        size_t width = directive.width > 0 ? static_cast<size_t>(directive.width) : 0;
        size_t padding = width > length ? width - length : 0;
        if (!directive.leftAlign)
            m_out.append(padding, ' ');
        m_out.append(text);
        if (directive.leftAlign)
            m_out.append(padding, ' ');
    }

    void convertCString(const Directive& directive)
    {
        // %ls would take a wide string, which this platform's strings never are.
        if (directive.length != Length::None)
            return fail(directive, "has a length modifier %s does not take");
        const Argument* argument = takeOf(directive,
            { Argument::Kind::CString, Argument::Kind::Text, Argument::Kind::Nil }, "a C string");
        if (!argument)
            return;
        std::string_view text;
        if (argument->kind == Argument::Kind::Text) {
            text = { argument->text.data, argument->text.size };
        } else if (argument->kind == Argument::Kind::CString && argument->cString) {
            // With a precision the characters need not be terminated within it.
            const char* s = argument->cString;
            // With a precision, strnlen stops there, so no bytes beyond it are read.
            text = { s, directive.precision >= 0 ? strnlen(s, static_cast<size_t>(directive.precision)) : std::strlen(s) };
        } else {
            text = "(null)";
        }
        // Like printf, %s counts bytes.
        if (directive.precision >= 0)
            text = text.substr(0, static_cast<size_t>(directive.precision));
        appendPadded(directive, text, text.size());
    }

    void convertObject(const Directive& directive)
    {
        if (directive.length != Length::None)
            return fail(directive, "has a length modifier %@ does not take");
        const Argument* argument = takeOf(directive,
            { Argument::Kind::Object, Argument::Kind::Described, Argument::Kind::Nil }, "an object");
        if (!argument)
            return;
        std::string described;
        std::string_view text;
        if (argument->kind == Argument::Kind::Object && argument->object) {
            // Strings describe themselves as their text; skip the copy description() makes.
            const std::type_info& type = typeid(*argument->object);
            // typeid gives the dynamic type, so only exact String or MutableString take this path;
            // any other class goes through `description`.
            if (type == typeid(String) || type == typeid(MutableString))
                text = static_cast<const String*>(argument->object)->utf8();
            else
                text = described = argument->object->description();
        } else if (argument->kind == Argument::Kind::Described) {
            // A Described argument carries its value together with the function that turns it into
            // text.
            text = described = argument->described.describe(argument->described.value);
        } else {
            text = "(null)";
        }
        // With no width and no precision the text is appended as it is, without counting units.
        if (directive.width <= 0 && directive.precision < 0) {
            m_out.append(text);
            return;
        }
        // Objects are text of the platform, which counts characters in UTF-16 code units.
        size_t units = 0;
        // Both the precision and the width count UTF-16 units: "héllo" with precision 2 gives
        // "hé", which is 3 bytes but 2 units, and a width of 5 then adds 3 spaces.
        size_t bytes = prefixOfUnits(text, directive.precision >= 0 ? static_cast<size_t>(directive.precision) : SIZE_MAX, units);
        appendPadded(directive, text.substr(0, bytes), units);
    }

    // A view only: the format text must outlive the Formatter.
    std::string_view m_format;
    std::span<const Argument> m_arguments;
    bool m_raise;
    // The index of the next unused argument; it also numbers arguments in messages and shows
    // surplus arguments at the end.
    size_t m_next = 0;
    Output m_out;
};

} // namespace

std::string formatArguments(std::string_view format, std::span<const Argument> arguments, Checking checking)
{
#ifdef NDEBUG
    constexpr bool raiseByDefault = false;
#else
    constexpr bool raiseByDefault = true;
#endif
    // Raise always raises, and BuildDefault raises only in builds without NDEBUG; any other value
    // never raises.
    bool raise = checking == Checking::Raise || (checking == Checking::BuildDefault && raiseByDefault);
    return Formatter(format, arguments, raise).run();
}

} // namespace ns::format_detail
