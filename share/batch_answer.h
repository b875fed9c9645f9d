// How the edit screen reads the open API's answer to a batch share: which of the platforms it
// published to went out ("success", a comma-separated text) and which did not ("fail").
//
// Rules: a pure reading, no side effects; the screen clears the tokens of `clearTokens`.
//  - An object answer reports {"success": [...], "fail": [...]}, both lists of share types; the
//    fail list holds the selected platforms the success text does not name, in selected order,
//    and their tokens go. A "success" member that is not text names nobody.
//  - When no selected platform went out the batch failed: state 1 with the authorisation error
//    4 and the same lists, tokens cleared all the same.
//  - A success answer that is not an object tells nothing of the platforms: state 1 with the
//    authorisation error 2, the answer passed on as it came, and every token kept.
#pragma once

#include "share/share_objects.h"

#include <string>
#include <vector>

namespace share {

struct VVSocialShareBatchAnswer {
    int state = VVSocialShareResultSuccess;
    ns::Id response;
    std::shared_ptr<ns::Error> error;
    std::vector<std::string> clearTokens;
};

VVSocialShareBatchAnswer readBatchAnswer(const std::vector<std::string>& selectedPlatforms, const ns::Id& answer);

} // namespace share
