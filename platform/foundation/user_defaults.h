// The application's preferences: property-list values under string keys, kept in memory and
// persisted as a binary property list at
// `sandbox::preferencesDirectory()/<bundle identifier>.plist`.
//
// Not for: large data, secrets, or sharing between applications.
// Rules: values are deep-copied into immutable ones on set, so later changes to the caller's
// containers never leak in; a value that is not a property list raises
// NSInvalidArgumentException. Registered defaults answer only when no value is set and are
// never persisted; "AppleLanguages" is registered as ["zh-Hans", "en"]. Every member is
// thread-safe. `synchronize` writes atomically. A defaults file that cannot be read as a
// dictionary is renamed aside with a ".corrupt" suffix (replacing an older one) and the
// defaults start empty, so the damaged file is kept for inspection rather than overwritten.
#pragma once

#include "platform/foundation/object.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ns {

class Array;
class Data;
class Dictionary;
class MutableDictionary;
class String;

class UserDefaults final {
public:
    // Created, and its file read, on first use.
    static std::shared_ptr<UserDefaults> standardUserDefaults();
    // Forgets the shared instance without saving, so the next use reads the file again
    // (tests call it for every sandbox).
    static void resetStandardUserDefaults();

    // Names the defaults file; applies to instances created afterwards.
    static void setBundleIdentifier(std::string identifier);
    static std::string bundleIdentifier();

    Id objectForKey(std::string_view key) const;
    // A string, or a number's text; nil otherwise.
    std::shared_ptr<String> stringForKey(std::string_view key) const;
    // Numbers, and strings read as numbers; 0 / false otherwise.
    long integerForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    // nil unless the value is of that kind.
    std::shared_ptr<Data> dataForKey(std::string_view key) const;
    std::shared_ptr<Array> arrayForKey(std::string_view key) const;
    std::shared_ptr<Dictionary> dictionaryForKey(std::string_view key) const;

    // nil removes the key.
    void setObject(const Id& value, std::string_view key);
    void setInteger(long value, std::string_view key);
    void setBool(bool value, std::string_view key);
    void setDouble(double value, std::string_view key);
    void removeObjectForKey(std::string_view key);
    // Adds to the registered defaults (later registrations win per key).
    void registerDefaults(const Dictionary& defaults);

    // Writes the values to the defaults file; answers whether it is in place.
    bool synchronize();

    struct Token {};
    UserDefaults(Token, std::string path);

private:
    void load();

    mutable std::mutex m_lock;
    std::string m_path;
    std::shared_ptr<MutableDictionary> m_values;
    std::shared_ptr<MutableDictionary> m_registered;
};

} // namespace ns
