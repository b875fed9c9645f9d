// The generated initials table behind pinyinString (pinyin_table.cpp, written by
// tools/make-pinyin-table): one letter per character from U+4E00 to U+9FA5.
#pragma once

#include <cstddef>

namespace base {

inline constexpr char32_t PinyinTableFirst = 0x4E00;
inline constexpr char32_t PinyinTableLast = 0x9FA5;
inline constexpr size_t PinyinTableLength = PinyinTableLast - PinyinTableFirst + 1;

// Indexed by the code point minus PinyinTableFirst.
extern const char PinyinInitials[PinyinTableLength + 1];

} // namespace base
