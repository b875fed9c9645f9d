// What every route of the share kit passes around: the content the host wants shared, the
// kit's error, and the one result block through which each operation reports once.
#pragma once

#include "platform/foundation/collections.h"
#include "platform/foundation/error.h"
#include "platform/foundation/string.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace share {

using Text = std::optional<std::string>;

enum VVSocialShareResult {
    VVSocialShareResultSuccess = 0,
    VVSocialShareResultFail = 1,
    VVSocialShareResultCancel = 2,
};

enum VVSocialShareErrorType {
    VVSocialShareErrorTypeAuth = 0,
    VVSocialShareErrorTypeAPI = 1,
    VVSocialShareErrorTypeLocal = 2,
};

inline constexpr const char* VVSocialShareErrorDomain = "Vavar Social Share SDK 1.0";

// (state, share type or nil, response or nil, error or nil). Transport failures come with the
// platform's own error, so the error is any error, not only the kit's.
using ShareResultHandler = std::function<void(int state, const Text& shareType, const ns::Id& response, const std::shared_ptr<ns::Error>& error)>;

class VVSocialShareContent final : public ns::Object {
public:
    static std::shared_ptr<VVSocialShareContent> shareContentWithDescription(const Text& description, const Text& url, const Text& title);
    std::string_view className() const override { return "VVSocialShareContent"; }

    // Adds {"image_source": image, "image_url": address}, each only when given; nothing when
    // both are nil. `image` is the platform's picture object (media::ImageObject).
    void addImageWithImageSource(const ns::Id& image, const Text& imageUrl);

    std::string url;
    std::string title;
    std::string description;
    std::shared_ptr<ns::MutableArray> imageObjects = ns::MutableArray::create();

    struct Token { };
    explicit VVSocialShareContent(Token) { }
};

class VVSocialShareError final : public ns::Error {
public:
    // Code from "error_code" (a number, or text read as an integer), text from "error_msg" when
    // it is text; other member types count as absent.
    static std::shared_ptr<VVSocialShareError> errorWithResponseInfo(const std::shared_ptr<ns::Dictionary>& info);
    static std::shared_ptr<VVSocialShareError> errorWithErrorCode(int code, int type);
    // A kit error with a text of the caller's, for failures the code table has no text for.
    static std::shared_ptr<VVSocialShareError> errorWithCode(int code, const std::string& text);

    std::string_view className() const override { return "VVSocialShareError"; }
    std::string localizedDescription() const override;

    const Text& developerDescription() const { return m_developer_description; }
    void setDeveloperDescription(Text text) { m_developer_description = std::move(text); }

    struct Token { };
    VVSocialShareError(Token, long code, std::shared_ptr<ns::Dictionary> userInfo);

private:
    Text m_developer_description;
};

} // namespace share
