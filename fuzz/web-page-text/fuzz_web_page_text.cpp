// What the web view reads from a page it loads, on arbitrary documents: the page decoded from the
// charset its response or its own <meta> names, then the title, the text and the links. Beyond
// "no crash": cutting the links out never lengthens the page, and a page without links is left
// as it is.
#include "platform/ui/web_view.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    // The first byte picks the charset the response names.
    static const char* const charsets[] = { "", "utf-8", "gbk", "GB2312", "iso-8859-1", "big5", "utf-16", "no-such-charset" };
    const char* named = size ? charsets[bytes[0] % (sizeof charsets / sizeof *charsets)] : "";
    std::string raw(reinterpret_cast<const char*>(bytes) + (size ? 1 : 0), size ? size - 1 : 0);
    std::string page = ui::html::decodedPage(raw, named);
    ui::html::title(page);
    ui::html::text(page);
    std::string rest;
    auto links = ui::html::links(page, &rest);
    if (rest.size() > page.size() || (links.empty() && rest != page))
        abort();
    ui::html::text(rest);
    return 0;
}
