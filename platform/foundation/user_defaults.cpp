/*
 * Holds the application's preferences, with one shared instance built on first use under a global
 * lock, which reads its file once. Getters take the instance lock, look in the set values first
 * and fall back to the registered defaults; the typed getters then convert numbers and strings
 * outside the lock. Setters check and deep-copy the value through a binary property-list round
 * trip before they lock. `synchronize` serializes only the set values and writes them atomically.
 */
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/error.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/number.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <filesystem>

namespace ns {

namespace {

// This one lock guards both the shared pointer and the bundle identifier, so the identifier read
// while building the path is consistent.
std::mutex g_shared_lock;
std::shared_ptr<UserDefaults> g_shared;
std::string g_bundle_identifier = "com.diru.app";

// A deep, immutable copy through the property-list form, which also proves the value is one.
Id immutablePropertyList(const Id& value)
{
    std::shared_ptr<Error> error;
    // Binary serialization fails for anything that is not a property list, and its error text
    // becomes part of the exception message.
    auto data = PropertyListSerialization::dataWithPropertyList(value, PropertyListFormat::Binary, &error);
    if (!data)
        Exception::raise(NSInvalidArgumentException,
            "Attempt to insert non-property list object " + describe(value) + ": " + error->localizedDescription());
    // Reading the bytes back gives a fresh tree that shares no container with the caller's value.
    return PropertyListSerialization::propertyListWithData(*data);
}

} // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults()
{
    std::lock_guard lock(g_shared_lock);
    // Only the first call builds the instance, so a later `setBundleIdentifier` names the file
    // only after `resetStandardUserDefaults`.
    if (!g_shared) {
        g_shared = std::make_shared<UserDefaults>(Token {}, sandbox::preferencesDirectory() + "/" + g_bundle_identifier + ".plist");
        // `load` runs while the global lock is still held and before any caller holds the pointer,
        // so it needs no instance lock.
        g_shared->load();
    }
    return g_shared;
}

void UserDefaults::resetStandardUserDefaults()
{
    std::lock_guard lock(g_shared_lock);
    g_shared.reset();
}

void UserDefaults::setBundleIdentifier(std::string identifier)
{
    std::lock_guard lock(g_shared_lock);
    g_bundle_identifier = std::move(identifier);
}

std::string UserDefaults::bundleIdentifier()
{
    std::lock_guard lock(g_shared_lock);
    return g_bundle_identifier;
}

UserDefaults::UserDefaults(Token, std::string path)
    : m_path(std::move(path))
    , m_values(MutableDictionary::create())
    , m_registered(MutableDictionary::create({ { "AppleLanguages", Array::create({ str("zh-Hans"), str("en") }) } }))
{
}

void UserDefaults::load()
{
    std::error_code ec;
    // A missing file, or a failed check, counts as a first run: the defaults start empty and
    // nothing is renamed.
    if (!std::filesystem::exists(m_path, ec))
        return;
    std::shared_ptr<Dictionary> stored;
    if (auto bytes = readFile(m_path))
        stored = as<Dictionary>(PropertyListSerialization::propertyListWithData(*Data::create(std::move(*bytes))));
    if (stored) {
        m_values->addEntriesFromDictionary(*stored);
        return;
    }
    std::string aside = m_path + ".corrupt";
    // Because of the error_code overload, a failed rename does not throw, and the file stays at
    // `m_path`.
    std::filesystem::rename(m_path, aside, ec);
    log("User defaults at " + m_path + " could not be read; " + (ec ? "left in place (" + ec.message() + ")" : "moved to " + aside) + ", starting empty");
}

Id UserDefaults::objectForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    // A set value wins over a registered one, even when both exist for the key.
    if (Id value = m_values->objectForKey(key))
        return value;
    return m_registered->objectForKey(key);
}

std::shared_ptr<String> UserDefaults::stringForKey(std::string_view key) const
{
    // `objectForKey` takes the lock itself, so the conversion here runs unlocked; a number 42
    // answers as its text.
    Id value = objectForKey(key);
    if (auto string = as<String>(value))
        return string;
    if (auto number = as<Number>(value))
        return number->stringValueObject();
    return nullptr;
}

long UserDefaults::integerForKey(std::string_view key) const
{
    // A stored string "12" gives 12, while Data, arrays or an absent key give 0.
    Id value = objectForKey(key);
    if (auto number = as<Number>(value))
        return number->integerValue();
    if (auto string = as<String>(value))
        return string->integerValue();
    return 0;
}

bool UserDefaults::boolForKey(std::string_view key) const
{
    Id value = objectForKey(key);
    if (auto number = as<Number>(value))
        return number->boolValue();
    if (auto string = as<String>(value))
        return string->boolValue();
    return false;
}

double UserDefaults::doubleForKey(std::string_view key) const
{
    Id value = objectForKey(key);
    if (auto number = as<Number>(value))
        return number->doubleValue();
    if (auto string = as<String>(value))
        return string->doubleValue();
    return 0;
}

std::shared_ptr<Data> UserDefaults::dataForKey(std::string_view key) const
{
    return as<Data>(objectForKey(key));
}

std::shared_ptr<Array> UserDefaults::arrayForKey(std::string_view key) const
{
    return as<Array>(objectForKey(key));
}

std::shared_ptr<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const
{
    return as<Dictionary>(objectForKey(key));
}

void UserDefaults::setObject(const Id& value, std::string_view key)
{
    // Removing the key lets a registered default for it answer again.
    if (!value) {
        removeObjectForKey(key);
        return;
    }
    // The copy happens before locking, so a rejected value leaves the stored values unchanged and
    // the lock free.
    Id copy = immutablePropertyList(value);
    std::lock_guard lock(m_lock);
    m_values->setObject(copy, key);
}

void UserDefaults::setInteger(long value, std::string_view key)
{
    setObject(Number::numberWithLong(value), key);
}

void UserDefaults::setBool(bool value, std::string_view key)
{
    setObject(boolean(value), key);
}

void UserDefaults::setDouble(double value, std::string_view key)
{
    setObject(num(value), key);
}

void UserDefaults::removeObjectForKey(std::string_view key)
{
    std::lock_guard lock(m_lock);
    m_values->removeObjectForKey(key);
}

void UserDefaults::registerDefaults(const Dictionary& defaults)
{
    auto copy = as<Dictionary>(immutablePropertyList(defaults.self()));
    std::lock_guard lock(m_lock);
    // Existing keys are overwritten, which is why later registrations win.
    m_registered->addEntriesFromDictionary(*copy);
}

bool UserDefaults::synchronize()
{
    // Held across the write, so two callers cannot put an older state over a newer one.
    std::lock_guard lock(m_lock);
    // Only the set values are written, so registered defaults never reach the file; a failed
    // serialization answers false without touching it.
    auto data = PropertyListSerialization::dataWithPropertyList(m_values, PropertyListFormat::Binary);
    return data && writeFileAtomically(m_path, data->span(), PrivateFileMode);
}

} // namespace ns
