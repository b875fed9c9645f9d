// Logs a usage event through the statistics client. A screen shown without the application's
// start-up (the client never started) logs nothing rather than raise in the screen's action.
#pragma once

#include "stats/mob_stat.h"
#include "stats/mob_stat_controller.h"

#include <string>

namespace app {

inline void logStatEvent(const std::string& eventId, const std::string& label)
{
    auto controller = stats::VavarMobStatController::sharedController();
    if (!controller->started() || controller->appId().empty())
        return;
    stats::VavarMobStat::defaultStat()->logEvent(eventId, label);
}

} // namespace app
