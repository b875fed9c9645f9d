/*
 * Stores generic password items in one binary property list file and serves add, query, update and
 * remove on them. Every public call goes through underLock, which takes an exclusive lock on a
 * sibling .lock file, loads all items, runs the call's step on that vector and, for writing calls
 * whose step succeeds, writes the whole list back atomically. Loading treats a missing file as an
 * empty keychain. It repairs a damaged one by keeping its bytes aside and saving back only the
 * sound items, so even a read can rewrite the file.
 */
#include "platform/security/keychain.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_lock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>

namespace security {

namespace {

// The keychain's lock file lies beside it in its private folder; held for one read-modify-write.
ns::FolderLock lockFor(const std::string& path)
{
    std::filesystem::path file(path);
    // A path with no folder part, such as "credentials.plist", locks "./credentials.plist.lock".
    return ns::FolderLock(file.has_parent_path() ? file.parent_path().string() : ".", file.filename().string() + ".lock", LOCK_EX);
}

bool matches(const ItemQuery& query, const GenericPassword& item)
{
    // An unset query field matches anything, so an empty query selects every item.
    return (!query.service || *query.service == item.service) && (!query.account || *query.account == item.account);
}

std::shared_ptr<ns::Data> encode(const std::vector<GenericPassword>& items)
{
    std::vector<ns::Id> entries;
    for (const auto& item : items) {
        auto attributes = ns::MutableDictionary::create();
        for (const auto& [name, value] : item.attributes)
            attributes->setObject(ns::str(value), name);
        entries.push_back(ns::Dictionary::create({
            { "service", ns::str(item.service) },
            { "account", ns::str(item.account) },
            { "data", ns::Data::create(item.data) },
            { "attributes", attributes },
        }));
    }
    // The file is a dictionary whose "items" array holds one dictionary per item, in vector order;
    // a null result from serialization makes save fail.
    return ns::PropertyListSerialization::dataWithPropertyList(
        ns::Dictionary::create({ { "items", ns::Array::create(std::move(entries)) } }), ns::PropertyListFormat::Binary);
}

// The sound items of a file; `fault` names the first damage found, empty when there is none.
std::vector<GenericPassword> decode(const std::vector<uint8_t>& bytes, std::string& fault)
{
    std::vector<GenericPassword> items;
    auto root = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*ns::Data::create(bytes)));
    auto entries = root ? root->objectForKeyAs<ns::Array>("items") : nullptr;
    // A file that is not a dictionary with an "items" array yields no items at all, so load keeps
    // its bytes aside and saves an empty keychain.
    if (!entries) {
        fault = "not a keychain file";
        return items;
    }
    size_t index = 0;
    for (ns::Id object : *entries) {
        auto entry = ns::as<ns::Dictionary>(object);
        auto service = entry ? entry->objectForKeyAs<ns::String>("service") : nullptr;
        auto account = entry ? entry->objectForKeyAs<ns::String>("account") : nullptr;
        auto data = entry ? entry->objectForKeyAs<ns::Data>("data") : nullptr;
        auto attributes = entry ? entry->objectForKey("attributes") : nullptr;
        auto attributeDictionary = ns::as<ns::Dictionary>(attributes);
        GenericPassword item;
        // An item needs string service and account and data; attributes may be missing, but when
        // present they must be a dictionary whose names and values are all strings.
        bool sound = service && account && data && (!attributes || attributeDictionary);
        if (sound) {
            item.service = service->utf8();
            item.account = account->utf8();
            item.data = data->vector();
            for (const auto& [name, value] : attributeDictionary ? attributeDictionary->entries() : std::vector<ns::Dictionary::Entry> {}) {
                auto nameText = ns::as<ns::String>(name);
                auto valueText = ns::as<ns::String>(value);
                sound = sound && nameText && valueText;
                if (sound)
                    item.attributes.emplace(nameText->utf8(), valueText->utf8());
            }
        }
        // A later entry repeating a kept service and account counts as damaged, so the first one
        // wins and the pair stays unique.
        for (const auto& kept : items)
            sound = sound && !(kept.service == item.service && kept.account == item.account);
        // Only the first damage is named; index counts every entry, damaged or not, so it is the
        // entry's position in the file.
        if (sound)
            items.push_back(std::move(item));
        else if (fault.empty())
            fault = "item " + std::to_string(index) + " is damaged";
        ++index;
    }
    return items;
}

bool save(const std::string& path, const std::vector<GenericPassword>& items)
{
    auto bytes = encode(items);
    return bytes && ns::writeFileAtomically(path, bytes->span(), ns::PrivateFileMode);
}

void keepAside(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& fault)
{
    // The copy takes the time in seconds as a suffix; when that name exists, -2, -3 and so on are
    // appended until one is free.
    std::string aside = path + ".damaged-" + std::to_string(std::time(nullptr));
    for (int n = 2; std::filesystem::exists(aside); ++n)
        aside = path + ".damaged-" + std::to_string(std::time(nullptr)) + "-" + std::to_string(n);
    // Failing to keep the copy only changes the log line; load still goes on to rewrite the file.
    bool kept = ns::writeFileAtomically(aside, bytes, ns::PrivateFileMode);
    ns::log("Keychain " + path + ": " + fault + (kept ? "; kept aside as " + aside : "; could not keep it aside"));
}

// Reads the items under the caller's lock, mending a damaged file on the way.
OSStatus load(const std::string& path, std::vector<GenericPassword>& items)
{
    items.clear();
    struct stat status {};
    // A missing file is an empty keychain; any other stat failure is errSecIO.
    if (::stat(path.c_str(), &status) != 0)
        return errno == ENOENT ? errSecSuccess : errSecIO;
    auto bytes = ns::readFile(path);
    // An unreadable file returns before decoding, so it is neither kept aside nor rewritten.
    if (!bytes)
        return errSecIO;
    std::string fault;
    items = decode(*bytes, fault);
    if (fault.empty())
        return errSecSuccess;
    keepAside(path, *bytes, fault);
    // The sound items replace the damaged file; if that write fails the call reports errSecIO,
    // even though items already holds them.
    return save(path, items) ? errSecSuccess : errSecIO;
}

// Runs `step` on the items under the file's lock; a step that changes them and succeeds has them saved.
enum class Access { Read, Write };
template <typename Step>
OSStatus underLock(const std::string& path, Access access, Step&& step)
{
    // The lock object lives until the function returns, so loading, the step and saving happen as
    // one exclusive read-modify-write.
    auto lock = lockFor(path);
    if (!lock.isLocked())
        return errSecIO;
    std::vector<GenericPassword> items;
    if (OSStatus status = load(path, items); status != errSecSuccess)
        return status;
    OSStatus status = step(items);
    // Read steps and failed steps never save, so errSecDuplicateItem or errSecItemNotFound leave
    // the file as it was.
    if (status != errSecSuccess || access == Access::Read)
        return status;
    return save(path, items) ? errSecSuccess : errSecIO;
}

} // namespace

Keychain Keychain::applicationKeychain()
{
    // The sandbox root is read at each call, so each Keychain keeps the path of the root that was
    // current when it was made.
    return Keychain(ns::sandbox::root() + "/Library/Keychains/credentials.plist");
}

Keychain::Keychain(std::string path)
    : m_path(std::move(path))
{
}

OSStatus Keychain::add(const GenericPassword& item)
{
    return underLock(m_path, Access::Write, [&](std::vector<GenericPassword>& items) {
        // The duplicate check runs on items freshly loaded under the lock, so two processes adding
        // the same pair cannot both succeed.
        for (const auto& kept : items)
            if (kept.service == item.service && kept.account == item.account)
                return errSecDuplicateItem;
        items.push_back(item);
        return errSecSuccess;
    });
}

OSStatus Keychain::copyMatching(const ItemQuery& query, std::vector<GenericPassword>* results) const
{
    return underLock(m_path, Access::Read, [&](std::vector<GenericPassword>& items) {
        std::vector<GenericPassword> found;
        // Items are moved out of the loaded vector, which a Read discards afterwards; results keep
        // file order.
        for (auto& item : items)
            if (matches(query, item))
                found.push_back(std::move(item));
        if (found.empty())
            return errSecItemNotFound;
        if (results)
            *results = std::move(found);
        return errSecSuccess;
    });
}

std::optional<GenericPassword> Keychain::find(const std::string& service, const std::string& account) const
{
    std::vector<GenericPassword> results;
    if (copyMatching({ service, account }, &results) != errSecSuccess)
        return std::nullopt;
    // front is the only match, because add refuses and decode drops a second item with the same
    // service and account.
    return results.front();
}

OSStatus Keychain::update(const ItemQuery& query, const ItemChanges& changes)
{
    return underLock(m_path, Access::Write, [&](std::vector<GenericPassword>& items) {
        bool any = false;
        for (auto& item : items) {
            if (!matches(query, item))
                continue;
            // Attributes are merged: the named ones are set or replaced, the rest are kept and
            // none are removed; service and account never change here.
            any = true;
            if (changes.data)
                item.data = *changes.data;
            for (const auto& [name, value] : changes.attributes)
                item.attributes[name] = value;
        }
        return any ? errSecSuccess : errSecItemNotFound;
    });
}

OSStatus Keychain::remove(const ItemQuery& query)
{
    return underLock(m_path, Access::Write, [&](std::vector<GenericPassword>& items) {
        size_t before = items.size();
        // An empty query removes every item.
        std::erase_if(items, [&](const GenericPassword& item) { return matches(query, item); });
        return items.size() == before ? errSecItemNotFound : errSecSuccess;
    });
}

} // namespace security
