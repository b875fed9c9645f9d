#include "connectors/pipit/string_utils.h"

#include "platform/foundation/object.h"

namespace pipit {

std::shared_ptr<ns::String> stringByReplacingRange(const ns::String& text, ns::Range range, std::string_view replacement)
{
    auto before = text.substringToIndex(range.location);
    // A length past the end (or one whose end wraps around) is out of bounds too.
    if (range.length > text.length() - range.location)
        ns::Exception::raise(ns::NSRangeException, "-[NSString stringByReplacingRange:with:]: Range or index out of bounds");
    auto after = text.substringFromIndex(range.max());
    return ns::String::create(before->utf8() + std::string(replacement) + after->utf8());
}

std::shared_ptr<ns::String> trimmedString(const ns::String& text) { return text.stringByTrimmingWhitespace(); }

} // namespace pipit
