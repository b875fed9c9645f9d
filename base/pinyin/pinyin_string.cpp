#include "base/pinyin/pinyin_string.h"

#include "base/pinyin/pinyin_table.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <string>

namespace base {

std::shared_ptr<ns::MutableString> pinyinString(const ns::String& text)
{
    // The string keeps well-formed UTF-8, so code points are read straight from it: no
    // conversion and no per-character objects. Characters beyond U+FFFF are a surrogate pair
    // in the platform's UTF-16 view, and neither half gives a letter.
    const std::string& utf8 = text.utf8();
    try {
        std::string initials;
        initials.reserve(utf8.size());
        const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto* end = p + utf8.size();
        while (p < end) {
            unsigned char lead = *p;
            if (lead < 0x80) {
                if ((lead >= 'A' && lead <= 'Z') || (lead >= 'a' && lead <= 'z'))
                    initials += static_cast<char>(lead);
                ++p;
            } else if (lead >= 0xE0 && lead < 0xF0 && end - p >= 3) {
                char32_t point = (lead & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
                if (point >= PinyinTableFirst && point <= PinyinTableLast)
                    initials += PinyinInitials[point - PinyinTableFirst];
                p += 3;
            } else {
                ptrdiff_t step = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                p += std::min(step, end - p);
            }
        }
        return ns::MutableString::create(initials);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace base
