/*
 * Holds each web platform's user and token record and keeps it in the user defaults.
 * VVSocialShareUserInfo fills itself from a token reply (storeTokenInfo), from a user reply
 * (storeUserInfo) or from its own stored form (replyUserInfo). prepareDictionaryParams gives the
 * form that updateUserInfo writes back. The shared VVSocialShareUserVector loads one record per
 * enabled platform when it is made, and it keeps the in-memory map and the defaults in step on
 * update and clear.
 */
#include "share/user_vector.h"

#include "share/share_config.h"

#include "platform/foundation/number.h"
#include "platform/foundation/user_defaults.h"

#include <charconv>
#include <cmath>

namespace share {

namespace {

std::mutex s_vector_lock;
std::shared_ptr<VVSocialShareUserVector> s_vector;

// Yields nullopt when the key is missing or holds something other than a string.
Text textMember(const std::shared_ptr<ns::Dictionary>& dictionary, std::string_view key)
{
    if (auto text = dictionary->objectForKeyAs<ns::String>(key))
        return text->utf8();
    return std::nullopt;
}

// Whole seconds of a number, or of text holding one; nullopt for anything else.
std::optional<long long> secondsMember(const std::shared_ptr<ns::Dictionary>& dictionary, std::string_view key)
{
    // Numbers are truncated toward zero, so 3600.9 gives 3600. Values beyond a magnitude of 1e12,
    // and non-finite ones, are refused.
    auto value = dictionary->objectForKey(key);
    if (auto number = ns::as<ns::Number>(value)) {
        double seconds = number->doubleValue();
        if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
            return std::nullopt;
        return static_cast<long long>(seconds);
    }
    if (auto text = ns::as<ns::String>(value)) {
        std::string_view digits = text->utf8();
        long long seconds = 0;
        // from_chars needs a digit or a minus sign at the start, so " 60" or "+60" is refused,
        // while "60s" yields 60 because trailing characters are not checked. Digits beyond the
        // range of long long report an error.
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
        if (error != std::errc() || std::llabs(seconds) > 1000000000000LL)
            return std::nullopt;
        return seconds;
    }
    return std::nullopt;
}

void setText(ns::MutableDictionary& dictionary, const Text& value, std::string_view key)
{
    if (value)
        dictionary.setObject(ns::str(*value), key);
}

} // namespace

void VVSocialShareUserInfo::storeUserInfo(const std::shared_ptr<ns::Dictionary>& info)
{
    if (!info)
        return;
    name = textMember(info, "name");
    headUrl = textMember(info, "headurl");
}

// The three token fields are overwritten, so one missing from the reply becomes absent. Only the
// expiry keeps its old value when the reply has no usable seconds.
void VVSocialShareUserInfo::storeTokenInfo(const std::shared_ptr<ns::Dictionary>& info)
{
    if (!info)
        return;
    access_token = textMember(info, "access_token");
    session_key = textMember(info, "session_key");
    session_secret = textMember(info, "session_secret");
    if (auto seconds = secondsMember(info, "expires_in"))
        expires_in = ns::Date::now()->dateByAddingTimeInterval(static_cast<double>(*seconds));
}

// A null dictionary clears the record. Otherwise every field is reloaded, and a key that is
// missing or of the wrong type becomes absent.
void VVSocialShareUserInfo::replyUserInfo(const std::shared_ptr<ns::Dictionary>& stored)
{
    if (!stored) {
        clearUserInfo();
        return;
    }
    name = textMember(stored, "name");
    headUrl = textMember(stored, "headurl");
    access_token = textMember(stored, "access_token");
    session_key = textMember(stored, "session_key");
    session_secret = textMember(stored, "session_secret");
    // Stored as a date, not as seconds, since prepareDictionaryParams writes the absolute expiry.
    expires_in = stored->objectForKeyAs<ns::Date>("expires_in");
}

void VVSocialShareUserInfo::clearUserInfo()
{
    name.reset();
    headUrl.reset();
    access_token.reset();
    session_secret.reset();
    session_key.reset();
    expires_in.reset();
}

// Absent fields are left out. Session key and secret are not written, so a record reloaded from
// the defaults has neither.
std::shared_ptr<ns::MutableDictionary> VVSocialShareUserInfo::prepareDictionaryParams() const
{
    auto dictionary = ns::MutableDictionary::create();
    setText(*dictionary, name, "name");
    setText(*dictionary, headUrl, "headurl");
    setText(*dictionary, access_token, "access_token");
    if (expires_in)
        dictionary->setObject(expires_in, "expires_in");
    return dictionary;
}

bool VVSocialShareUserInfo::isTokenInfoValid() const
{
    // An expiry equal to now already counts as expired.
    return access_token && expires_in && expires_in->timeIntervalSinceReferenceDate() > ns::Date::now()->timeIntervalSinceReferenceDate();
}

std::shared_ptr<VVSocialShareUserVector> VVSocialShareUserVector::defaultUserVector()
{
    std::lock_guard lock(s_vector_lock);
    if (!s_vector)
        s_vector = std::make_shared<VVSocialShareUserVector>();
    return s_vector;
}

void VVSocialShareUserVector::destroyUserVector()
{
    std::lock_guard lock(s_vector_lock);
    s_vector.reset();
}

// The constructor reads the defaults, so the first defaultUserVector call reads them.
VVSocialShareUserVector::VVSocialShareUserVector() { initUserList(); }

void VVSocialShareUserVector::initUserList()
{
    userList.clear();
    auto config = VVSocialShareConfig::currentConfig();
    // Without a platform list, the map stays empty and each lookup gives null.
    if (!config->supportPlatforms)
        return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    for (const auto& type : *config->supportPlatforms) {
        auto info = std::make_shared<VVSocialShareUserInfo>();
        // An entry of another type than a dictionary reads as none.
        if (auto stored = ns::as<ns::Dictionary>(defaults->objectForKey(defaultsKey(type))))
            info->replyUserInfo(stored);
        // Every enabled type gets a record, an empty one when nothing is stored.
        userList[type] = info;
    }
}

// The type need not be one of the enabled platforms; it is added to the map either way.
void VVSocialShareUserVector::updateUserInfo(const std::shared_ptr<VVSocialShareUserInfo>& info, const std::string& mediaType)
{
    if (!info)
        return;
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->setObject(info->prepareDictionaryParams(), defaultsKey(mediaType));
    defaults->synchronize();
    userList[mediaType] = info;
}

void VVSocialShareUserVector::clearUserInfoStoreWithMediaType(const std::string& mediaType)
{
    // The record is cleared in place, so holders of the same pointer see it empty too. The
    // defaults entry is removed even when the type has no record.
    if (auto found = userList.find(mediaType); found != userList.end())
        found->second->clearUserInfo();
    auto defaults = ns::UserDefaults::standardUserDefaults();
    defaults->removeObjectForKey(defaultsKey(mediaType));
    defaults->synchronize();
}

// Null for an absent type as well as for one without a record.
std::shared_ptr<VVSocialShareUserInfo> VVSocialShareUserVector::getUserInfoWithMediaType(const Text& mediaType) const
{
    if (!mediaType)
        return nullptr;
    auto found = userList.find(*mediaType);
    return found == userList.end() ? nullptr : found->second;
}

} // namespace share
