// What the service knows of a user's favourite deals, for GET /goods/favourites: the deals
// screens report each favourite on and off (goods.collect / goods.uncollect) and a test peer
// checks that the report arrived.
#include "tools/tracking-service/commands.h"
#include "tools/tracking-service/store.h"

#include <charconv>

namespace tracking {

std::vector<std::string> TrackingStore::favourites(int64_t uid)
{
    Statement s(m_db, "SELECT gid FROM favourites WHERE uid = ? ORDER BY gid");
    s.bind(1, uid);
    std::vector<std::string> gids;
    while (s.step())
        gids.push_back(s.textColumn(0));
    return gids;
}

std::optional<nlohmann::json> TrackingService::favouritesOf(std::string_view uidText)
{
    int64_t uid = 0;
    auto [end, error] = std::from_chars(uidText.data(), uidText.data() + uidText.size(), uid);
    if (uidText.empty() || error != std::errc() || end != uidText.data() + uidText.size() || uid <= 0)
        return std::nullopt;
    auto gids = m_store.transaction([&] { return m_store.favourites(uid); });
    return nlohmann::json { { "uid", std::string(uidText) }, { "gids", gids } };
}

} // namespace tracking
