// Hexadecimal digits: the one reading of a digit every parser and escape decoder shares.
#pragma once

namespace ns {

// The value of a hexadecimal digit of either case, or -1 for any other character (any
// character type: bytes, UTF-16 units, code points; a negative `char` is no digit).
constexpr int hexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    return -1;
}

constexpr bool isHexDigit(char32_t c) { return hexDigitValue(c) >= 0; }

} // namespace ns
