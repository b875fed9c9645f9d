// JSON read with a bound on its nesting, for the local services: parsing does not recurse, but
// copying and writing a value do, once per level, so a request nested some ten thousand deep (a
// few hundred bytes compressed) would overflow a worker's stack and end the service.
#pragma once

#include <string_view>

namespace service_text {

// `text` as a JSON value of type `Json` (nlohmann's json or ordered_json), discarded when it is not
// JSON; `tooDeep` tells whether it nested past `maxDepth`, in which case it is discarded too.
template <class Json>
Json parseJsonWithin(std::string_view text, int maxDepth, bool& tooDeep)
{
    tooDeep = false;
    return Json::parse(
        text,
        [&tooDeep, maxDepth](int depth, typename Json::parse_event_t, Json&) {
            tooDeep = tooDeep || depth > maxDepth;
            return !tooDeep;
        },
        false);
}

} // namespace service_text
