/*
 * Keeps one default credential per protection space, keyed by the text URLProtectionSpace::key
 * builds: session credentials live in m_session, permanent ones in a property list file that is
 * read again on every call and rewritten whole after a change. Each public method holds m_mutex
 * across its whole read, change and write, so calls within the process do not interleave file
 * access. Lookups check the session list before the file. Setting a credential first removes the
 * space from both stores, so a space never ends up with entries in both through these methods.
 */
#include "platform/net/url_credential_storage.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <cstdio>

namespace net {

std::string URLProtectionSpace::key() const
{
    return (isProxy() ? "proxy:" + proxyType : "server:" + protocol) + "://" + host + ":" + std::to_string(port) + "/" + realm + "#" + authenticationMethod;
}

URLCredentialStorage& URLCredentialStorage::sharedCredentialStorage()
{
    // Allocated on the heap and never deleted, so the instance stays usable while other statics
    // are destroyed at exit.
    static auto* storage = new URLCredentialStorage;
    return *storage;
}

std::string URLCredentialStorage::storagePath()
{
    // The sandbox root is asked for on each call, so the file follows whichever sandbox is in
    // force at that moment.
    return ns::sandbox::root() + "/Library/Keychain/credentials.plist";
}

std::vector<URLCredentialStorage::Entry> URLCredentialStorage::loadPermanent()
{
    std::vector<Entry> entries;
    auto path = storagePath();
    // A file that is missing or cannot be read gives no data, and so no entries; nothing is logged
    // or renamed in that case.
    auto data = ns::Data::dataWithContentsOfFile(path);
    if (!data)
        return entries;
    // The top level must be an array; a parse failure or any other kind of top level counts as
    // damage.
    auto list = std::dynamic_pointer_cast<ns::Array>(ns::PropertyListSerialization::propertyListWithData(*data));
    if (!list) {
        ns::log("Credential storage: " + path + " is damaged; set aside");
        std::rename(path.c_str(), (path + ".damaged").c_str());
        return entries;
    }
    for (size_t i = 0; i < list->count(); ++i) {
        auto entry = std::dynamic_pointer_cast<ns::Dictionary>(list->objectAtIndex(i));
        // Items that are not dictionaries, or that lack any of the three strings, are skipped one
        // by one while the rest are kept.
        auto space = entry ? entry->objectForKeyAs<ns::String>("space") : nullptr;
        auto user = entry ? entry->objectForKeyAs<ns::String>("user") : nullptr;
        auto password = entry ? entry->objectForKeyAs<ns::String>("password") : nullptr;
        if (!space || !user || !password)
            continue;
        // Persistence is not stored in the file, so everything read from it is Permanent.
        entries.push_back({ space->utf8(), { user->utf8(), password->utf8(), URLCredential::Persistence::Permanent } });
    }
    return entries;
}

void URLCredentialStorage::savePermanent(const std::vector<Entry>& entries)
{
    auto list = ns::MutableArray::create();
    for (const auto& entry : entries) {
        // Only space, user and password are written, matching what loadPermanent reads back.
        list->addObject(ns::MutableDictionary::create({ { "space", ns::str(entry.space) }, { "user", ns::str(entry.credential.user) },
            { "password", ns::str(entry.credential.password) } }));
    }
    auto data = ns::PropertyListSerialization::dataWithPropertyList(list, ns::PropertyListFormat::XML);
    auto path = storagePath();
    // If the private folder cannot be made, nothing is written and the previous file stays as it
    // was.
    if (!ns::createPrivateFolder(path.substr(0, path.rfind('/')))) {
        ns::log("Credential storage: cannot make a folder of its own for " + path);
        return;
    }
    // An atomic write means a later load sees either the old file or the new one whole.
    if (!data || !ns::writeFileAtomically(path, data->span(), ns::PrivateFileMode))
        ns::log("Credential storage: cannot write " + path);
}

std::optional<URLCredential> URLCredentialStorage::defaultCredentialForProtectionSpace(const URLProtectionSpace& space)
{
    std::lock_guard lock(m_mutex);
    auto key = space.key();
    for (const auto& entry : m_session) {
        if (entry.space == key)
            return entry.credential;
    }
    // A session entry for the same key has already returned above, so the file is read only when
    // the session has none.
    for (const auto& entry : loadPermanent()) {
        if (entry.space == key)
            return entry.credential;
    }
    return std::nullopt;
}

void URLCredentialStorage::setDefaultCredential(const URLCredential& credential, const URLProtectionSpace& space)
{
    std::lock_guard lock(m_mutex);
    auto key = space.key();
    // Removing the key from both stores first makes a credential with persistence None simply
    // clear the space.
    std::erase_if(m_session, [&](const Entry& entry) { return entry.space == key; });
    auto permanent = loadPermanent();
    bool hadPermanent = std::erase_if(permanent, [&](const Entry& entry) { return entry.space == key; }) > 0;
    if (credential.persistence == URLCredential::Persistence::ForSession)
        m_session.push_back({ key, credential });
    if (credential.persistence == URLCredential::Persistence::Permanent)
        permanent.push_back({ key, credential });
    // The file is rewritten only when it changed: it lost an entry for this space, or it gains the
    // new permanent one. Setting a session credential over a permanent one therefore removes it
    // from the file.
    if (hadPermanent || credential.persistence == URLCredential::Persistence::Permanent)
        savePermanent(permanent);
}

void URLCredentialStorage::removeCredential(const URLCredential& credential, const URLProtectionSpace& space)
{
    std::lock_guard lock(m_mutex);
    auto key = space.key();
    // A match needs the same space, user and password; persistence is not compared.
    auto same = [&](const Entry& entry) { return entry.space == key && entry.credential.user == credential.user && entry.credential.password == credential.password; };
    std::erase_if(m_session, same);
    auto permanent = loadPermanent();
    // The file is rewritten only when a matching permanent entry was actually removed.
    if (std::erase_if(permanent, same) > 0)
        savePermanent(permanent);
}

} // namespace net
