#include "platform/ui/url_scheme_registry.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/log.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/device_store.h"
#include "platform/ui/internal.h"

#include <algorithm>
#include <sys/file.h>

namespace ui {

namespace {

using Table = std::map<std::string, std::string>;

std::string registryPath()
{
    return ns::sandbox::deviceDirectory() + "/url-schemes.plist";
}

// The scheme lock file: shared to read, exclusive to change.
class RegistryLock : public detail::DeviceFolderLock {
public:
    explicit RegistryLock(int operation)
        : DeviceFolderLock(ns::sandbox::deviceDirectory(), ".url-schemes.lock", operation)
    {
    }
};

std::string lowercased(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// A missing or malformed file reads as empty: a broken registry must not take the device down.
Table readTable()
{
    Table table;
    auto dictionary = ns::Dictionary::dictionaryWithContentsOfFile(registryPath());
    if (!dictionary)
        return table;
    dictionary->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        auto scheme = ns::as<ns::String>(key);
        auto program = ns::as<ns::String>(value);
        if (scheme && program)
            table[lowercased(scheme->utf8())] = program->utf8();
    });
    return table;
}

bool writeTable(const Table& table)
{
    auto dictionary = ns::MutableDictionary::create();
    for (auto& [scheme, program] : table)
        dictionary->setObject(ns::str(program), scheme);
    return detail::writeBinaryPropertyList(registryPath(), dictionary);
}

bool isWebScheme(const std::string& scheme)
{
    return scheme == "http" || scheme == "https";
}

} // namespace

URLSchemeRegistry& URLSchemeRegistry::shared()
{
    static auto* registry = new URLSchemeRegistry();
    return *registry;
}

bool URLSchemeRegistry::registerProgram(const std::string& program, const std::vector<std::string>& schemes, Handler handler)
{
    if (handler)
        m_handlers[program] = std::move(handler);
    std::vector<std::string> wanted;
    for (auto& scheme : schemes)
        if (!scheme.empty() && !isWebScheme(lowercased(scheme)))
            wanted.push_back(lowercased(scheme));
    if (wanted.empty())
        return true;
    RegistryLock lock(LOCK_EX);
    if (!lock.isLocked())
        return false;
    Table table = readTable();
    bool changed = false;
    for (auto& scheme : wanted) {
        auto& owner = table[scheme];
        changed = changed || owner != program;
        owner = program;
    }
    return !changed || writeTable(table);
}

void URLSchemeRegistry::unregisterProgram(const std::string& program)
{
    m_handlers.erase(program);
    RegistryLock lock(LOCK_EX);
    if (!lock.isLocked())
        return;
    Table table = readTable();
    if (std::erase_if(table, [&](auto& entry) { return entry.second == program; }) > 0)
        writeTable(table);
}

std::optional<std::string> URLSchemeRegistry::programForScheme(std::string_view scheme) const
{
    std::string lower = lowercased(scheme);
    if (lower.empty())
        return std::nullopt;
    if (isWebScheme(lower))
        return std::string(BrowserProgramName);
    RegistryLock lock(LOCK_SH);
    if (!lock.isLocked())
        return std::nullopt;
    Table table = readTable();
    auto found = table.find(lower);
    if (found == table.end())
        return std::nullopt;
    return found->second;
}

bool URLSchemeRegistry::canOpenURL(const std::shared_ptr<ns::URL>& url) const
{
    return url && url->scheme() && programForScheme(*url->scheme()).has_value();
}

bool URLSchemeRegistry::openURL(const std::shared_ptr<ns::URL>& url, const std::string& sourceApplication, const ns::Id& annotation)
{
    if (!url)
        return false;
    auto program = url->scheme() ? programForScheme(*url->scheme()) : std::nullopt;
    m_opened.push_back({ url, sourceApplication, program.value_or("") });
    if (!program)
        return false;
    detail::later([this, url, sourceApplication, annotation, receiver = *program] {
        auto handler = m_handlers.find(receiver);
        if (handler == m_handlers.end()) {
            ns::log("openURL: " + url->absoluteString() + " belongs to " + receiver + ", which does not run in this process");
            return;
        }
        // A copy: the handler may register or unregister programs.
        Handler deliver = handler->second;
        deliver(url, sourceApplication, annotation);
    });
    return true;
}

void URLSchemeRegistry::reset()
{
    m_handlers.clear();
    m_opened.clear();
}

} // namespace ui
