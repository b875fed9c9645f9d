/*
 * Builds share content and the kit's errors. shareContentWithDescription turns missing texts into
 * empty strings, and addImageWithImageSource appends one dictionary per image. Every error carries
 * the kit's domain and an error_msg entry, and its text is also kept as the developer description
 * that localizedDescription prefers. errorWithErrorCode looks the text up by error type and hands
 * it to errorWithCode.
 */
#include "share/share_objects.h"

#include "share/share_utility.h"

#include "platform/foundation/number.h"

#include <charconv>

namespace share {

std::shared_ptr<VVSocialShareContent> VVSocialShareContent::shareContentWithDescription(const Text& description, const Text& url, const Text& title)
{
    auto content = std::make_shared<VVSocialShareContent>(Token {});
    content->url = url.value_or("");
    content->title = title.value_or("");
    content->description = description.value_or("");
    return content;
}

void VVSocialShareContent::addImageWithImageSource(const ns::Id& image, const Text& imageUrl)
{
    if (!image && !imageUrl)
        return;
    auto entry = ns::MutableDictionary::create();
    if (image)
        entry->setObject(image, "image_source");
    if (imageUrl)
        entry->setObject(ns::str(*imageUrl), "image_url");
    imageObjects->addObject(entry);
}

VVSocialShareError::VVSocialShareError(Token, long code, std::shared_ptr<ns::Dictionary> userInfo)
    : ns::Error(VVSocialShareErrorDomain, code, std::move(userInfo))
{
}

std::shared_ptr<VVSocialShareError> VVSocialShareError::errorWithResponseInfo(const std::shared_ptr<ns::Dictionary>& info)
{
    // A nil info or a missing error_code leaves the code at 0.
    long code = 0;
    Text text;
    if (info) {
        auto value = info->objectForKey("error_code");
        if (auto number = ns::as<ns::Number>(value)) {
            code = number->integerValue();
        } else if (auto string = ns::as<ns::String>(value)) {
            // The integer value of the text: leading blanks, a sign and digits; 0 otherwise.
            std::string_view digits = string->utf8();
            while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t'))
                digits.remove_prefix(1);
            if (!digits.empty() && digits.front() == '+')
                digits.remove_prefix(1);
            // from_chars stops at the first non-digit and leaves the code unchanged on failure: "
            // 12abc" gives 12, "+7" gives 7, "-5" gives -5, and "abc" or a value too large for
            // long gives 0.
            std::from_chars(digits.data(), digits.data() + digits.size(), code);
        }
        if (auto message = info->objectForKeyAs<ns::String>("error_msg"))
            text = message->utf8();
    }
    auto userInfo = ns::MutableDictionary::create();
    if (text)
        userInfo->setObject(ns::str(*text), "error_msg");
    auto error = std::make_shared<VVSocialShareError>(Token {}, code, userInfo);
    // With no text message the description stays nil, so localizedDescription falls back to the
    // base error's.
    error->m_developer_description = text;
    return error;
}

std::shared_ptr<VVSocialShareError> VVSocialShareError::errorWithErrorCode(int code, int type)
{
    std::string text;
    if (type == VVSocialShareErrorTypeAuth)
        text = VVSocialShareUtility::getAuthErrorMsgWithCode(code);
    else if (type == VVSocialShareErrorTypeAPI)
        text = VVSocialShareUtility::getAPIErrorMsgWithCode(code);
    else if (type == VVSocialShareErrorTypeLocal)
        text = VVSocialShareUtility::getLocalErrorMsgWithCode(code);
    // An unknown type leaves the text empty, and that empty text becomes both the error_msg and
    // the developer description.
    return errorWithCode(code, text);
}

std::shared_ptr<VVSocialShareError> VVSocialShareError::errorWithCode(int code, const std::string& text)
{
    auto error = std::make_shared<VVSocialShareError>(Token {}, code, ns::Dictionary::create({ { "error_msg", ns::str(text) } }));
    error->m_developer_description = text;
    return error;
}

std::string VVSocialShareError::localizedDescription() const
{
    // A set developer description wins even when it is empty.
    if (m_developer_description)
        return *m_developer_description;
    return ns::Error::localizedDescription();
}

} // namespace share
