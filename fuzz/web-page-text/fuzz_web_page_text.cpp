// What the web view reads from a page it loads, on arbitrary documents: the title, the text and
// the links. Beyond "no crash": cutting the links out never lengthens the page, and a page
// without links is left as it is.
#include "platform/ui/web_view.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::string page(reinterpret_cast<const char*>(bytes), size);
    ui::html::title(page);
    ui::html::text(page);
    std::string rest;
    auto links = ui::html::links(page, &rest);
    if (rest.size() > page.size() || (links.empty() && rest != page))
        abort();
    ui::html::text(rest);
    return 0;
}
