// The application's bundle: the folder of resources loaded by name, its Info.plist and its
// localized strings.
//
// The main bundle's folder is the first of: a `resources/` folder next to the executable
// (an installed application carries its own); the folder named by $DIRU_RESOURCES; the source
// tree's resources/ that the build names. It is fixed at the first call. The bundle is flat,
// as on the device: bundlePath and resourcePath are the same folder.
// Localized lookups read <language>.lproj/<table>.strings (UTF-8, or UTF-16 with a byte-order
// mark), trying the preferred languages, then the development region (CFBundleDevelopmentRegion,
// else "en"), then "Base". A key found nowhere answers the given value, or the key when the
// value is empty. A malformed strings file keeps the entries before the fault and logs where it is.
// Not for: files the application writes (sandbox.h); bundle folders are read-only.
#pragma once

#include "platform/foundation/object.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ns {

class Dictionary;
class String;

class Bundle final : public Object {
public:
    static std::shared_ptr<Bundle> mainBundle();
    // A bundle over any folder; nil when it is not one.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);

    // The languages to try first, most wanted first ("zh-Hans", "en"); the device settings set them.
    static void setPreferredLanguages(std::vector<std::string> languages);

    std::string_view className() const override { return "NSBundle"; }

    const std::string& bundlePath() const { return m_path; }
    const std::string& resourcePath() const { return m_path; }

    // Empty when Info.plist is missing or unreadable.
    std::shared_ptr<Dictionary> infoDictionary() const;
    Id objectForInfoDictionaryKey(std::string_view key) const;
    // The info dictionary with the entries of <language>.lproj/InfoPlist.strings laid over it
    // (the display name in the user's language), languages in the order strings are looked up
    // in, so each key takes the first language that has it. A new dictionary at every ask.
    std::shared_ptr<Dictionary> localizedInfoDictionary() const;

    // The resource folder first, then the localization folders; `name` may carry the extension.
    // With a type, a folder of that name is found too (a bundle inside this one).
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type = {}) const;
    // `table` empty means "Localizable".
    std::shared_ptr<String> localizedStringForKey(std::string_view key, std::string_view value = {}, std::string_view table = {}) const;

    struct Token {};
    Bundle(Token, std::string path) : m_path(std::move(path)) { }

private:
    using Table = std::map<std::string, std::string, std::less<>>;
    std::vector<std::string> localizationOrder() const;
    std::shared_ptr<const Table> table(const std::string& language, const std::string& name) const;

    std::string m_path;
    mutable std::mutex m_lock;
    mutable std::shared_ptr<Dictionary> m_info;
    mutable std::map<std::string, std::shared_ptr<const Table>> m_tables; // by "language/table"; null when absent
};

// The main bundle's text for `key` in the Localizable table.
std::shared_ptr<String> localizedString(std::string_view key);

} // namespace ns
