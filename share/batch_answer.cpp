/*
 * Turns the server's answer to a multi-platform share into a result. An answer that is not a
 * dictionary fails with sign-in error 2 and becomes the response as it is. Otherwise the
 * comma-separated "success" text is split, and every selected platform not in it goes both into
 * the "fail" list and into clearTokens. The response becomes a dictionary of the two lists, and
 * the share fails with error 4 when no selected platform went out.
 */
#include "share/batch_answer.h"

#include <algorithm>

namespace share {

VVSocialShareBatchAnswer readBatchAnswer(const std::vector<std::string>& selectedPlatforms, const ns::Id& answer)
{
    VVSocialShareBatchAnswer read;
    auto object = ns::as<ns::Dictionary>(answer);
    if (!object) {
        read.state = VVSocialShareResultFail;
        read.response = answer;
        read.error = VVSocialShareError::errorWithErrorCode(2, VVSocialShareErrorTypeAuth);
        return read;
    }
    std::vector<std::string> published;
    auto success = ns::MutableArray::create();
    // A missing or non-text "success" means nothing was published, so every selected platform
    // fails.
    if (auto text = object->objectForKeyAs<ns::String>("success")) {
        auto pieces = text->componentsSeparatedByString(",");
        for (const auto& piece : *pieces) {
            auto type = ns::as<ns::String>(piece);
            // Empty pieces are skipped: "a,,b" and "a,b," both give a and b.
            if (!type || type->length() == 0)
                continue;
            published.push_back(type->utf8());
            success->addObject(type);
        }
    }
    auto fail = ns::MutableArray::create();
    bool anyPublished = false;
    for (const auto& type : selectedPlatforms) {
        // Success entries that were not selected still stay in the success list. Selected {a, b}
        // with success "a,c" gives success [a, c], fail [b], clearTokens [b], and state keeps its
        // initial value.
        if (std::find(published.begin(), published.end(), type) != published.end()) {
            anyPublished = true;
            continue;
        }
        fail->addObject(ns::str(type));
        read.clearTokens.push_back(type);
    }
    read.response = ns::Dictionary::create({ { "success", success }, { "fail", fail } });
    // Only here, and for a non-dictionary answer, is state set at all. Otherwise it keeps the
    // struct's initial value.
    if (!anyPublished) {
        // Nothing went out: the share failed, whatever the transport said.
        read.state = VVSocialShareResultFail;
        read.error = VVSocialShareError::errorWithErrorCode(4, VVSocialShareErrorTypeAuth);
    }
    return read;
}

} // namespace share
