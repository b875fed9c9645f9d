// The keychain: the application's stored passwords, kept apart from its other files.
//
// For: secrets a library keeps between runs (a web service's password, a token): generic
// password items, each a service, an account, the secret bytes and a few named text attributes
// (label, description, comment...). Not for: settings (user defaults) or anything another
// application should read.
// Why its own area and not the foundation: on the phone, stored secrets belong to a system
// service with its own result codes, apart from the object library; only the libraries that
// keep secrets link this one, and the foundation stays free of them.
// Rules:
//  - Answers are the platform's result codes, as values; nothing raises. Items are told apart
//    by service and account: adding a second item with both the same is errSecDuplicateItem.
//  - The items live in one binary property list, <sandbox>/Library/Keychains/credentials.plist
//    for the application's keychain, readable by its owner only (file 0600, folder 0700),
//    replaced atomically at every change. Every call reads the file under an exclusive lock
//    (flock on a lock file beside it), so threads and processes sharing the sandbox never
//    lose each other's changes.
//  - A damaged file, or damaged items in it, never stop the keychain: a copy of the file is
//    kept aside (credentials.plist.damaged-<time>), a line is logged, the sound items are kept
//    and written back. A file that exists but cannot be read is errSecIO and is left alone.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace security {

using OSStatus = int32_t;

inline constexpr OSStatus errSecSuccess = 0;
inline constexpr OSStatus errSecIO = -36;
inline constexpr OSStatus errSecDuplicateItem = -25299;
inline constexpr OSStatus errSecItemNotFound = -25300;

struct GenericPassword {
    std::string service;
    std::string account;
    std::vector<uint8_t> data;                      // the secret
    std::map<std::string, std::string> attributes;  // "label", "description", "comment"...

    bool operator==(const GenericPassword&) const = default;
};

// Which items a call is about; an unset field matches every item.
struct ItemQuery {
    std::optional<std::string> service = std::nullopt;
    std::optional<std::string> account = std::nullopt;
};

// What an update changes; attributes named here replace those of the same name.
struct ItemChanges {
    std::optional<std::vector<uint8_t>> data;
    std::map<std::string, std::string> attributes;
};

class Keychain {
public:
    // The application's keychain in the current sandbox (the sandbox root is read at each call).
    static Keychain applicationKeychain();
    explicit Keychain(std::string path);

    const std::string& path() const { return m_path; }

    // errSecDuplicateItem when an item with the same service and account is there.
    OSStatus add(const GenericPassword& item);
    // Every matching item, in the order they were added; errSecItemNotFound when none.
    // `results` may be null to ask only whether there is one.
    OSStatus copyMatching(const ItemQuery& query, std::vector<GenericPassword>* results) const;
    // The one item for a service and account, or nullopt (whatever the reason: see copyMatching).
    std::optional<GenericPassword> find(const std::string& service, const std::string& account) const;
    // Changes every matching item; errSecItemNotFound when none.
    OSStatus update(const ItemQuery& query, const ItemChanges& changes);
    // Deletes every matching item; errSecItemNotFound when none.
    OSStatus remove(const ItemQuery& query);

private:
    std::string m_path;
};

} // namespace security
