// The fixed content the service hands out: the courier catalogue (domestic, foreign and
// forwarding companies), the news sections with their article lists, and the deals. All of it is
// constant data built into the program; the flags in get.baseinfo name its versions, so a client
// that has fetched it once fetches it again only when a flag changes.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tracking {

// Versions of the lists, as get.baseinfo reports them.
inline constexpr int kForwardexFlag = 3;
inline constexpr int kStandardexFlag = 7;
inline constexpr int kInfolistFlag = 4;

// The client clears its cache of kinds 0 and 1 for the standard list, kind 2 for forwarding.
enum class CourierKind { Domestic = 0, Foreign = 1, Forwarding = 2 };

struct Courier {
    const char* exid;
    const char* name;
    CourierKind kind;
    const char* subtitle;
    const char* tel;
    const char* url;
    const char* desc;
    const char* color;      // hexadecimal text, "#RRGGBB"
    bool queryable;
    bool bold;
    bool hasqr;
    const char* email;      // "" when none
    const char* price;      // nullptr is sent as JSON null
};

std::span<const Courier> couriers();
const Courier* findCourier(std::string_view exid);
nlohmann::json courierJson(const Courier& courier);
// The items of query.standardex.list (domestic and foreign) or query.forwardex.list.
nlohmann::json courierListJson(bool forwarding);

// get.info.list's sections.
nlohmann::json newsSectionsJson();
// get.info.sub's items of one section; nullopt for an unknown section or one that is a link.
std::optional<nlohmann::json> newsItemsJson(std::string_view sectionId);

// A page of deals, newest first: the first page when `belowId` is 0, else those with an id
// below it. The reply's minid is the lowest id on the page, 0 when the page is empty.
struct DealPage {
    nlohmann::json items;
    int64_t minId;
};
DealPage dealPage(int64_t belowId);
// Deals newer than `seenId`.
int64_t dealsNewerThan(int64_t seenId);
bool dealExists(std::string_view gid);

} // namespace tracking
