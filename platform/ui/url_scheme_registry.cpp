/*
 * Keeps the device-wide table of which program takes which URL scheme, and hands each opened URL
 * either to a handler in this process or to the receiving program's inbox. The table lives in one
 * property list that is read again for every question and rewritten whole on each change. Reads
 * hold a shared lock on the folder's lock file and changes hold an exclusive one, so separate
 * processes see each other's registrations. The in-process handlers and the record of opened URLs
 * stay in memory only, and reset() clears them.
 */
#include "platform/ui/url_scheme_registry.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_lock.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/log.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/device_store.h"
#include "platform/ui/internal.h"

#include <algorithm>
#include <sys/file.h>

namespace ui {

namespace {

// The registry file held in memory: a scheme maps to exactly one program, and a program appears in
// programs only once it has registered at least one scheme.
struct Table {
    // scheme -> program
    std::map<std::string, std::string> schemes;
    // program -> its launch command, for the programs that have a record
    std::map<std::string, std::optional<LaunchCommand>> programs;
};

std::string registryPath()
{
    return ns::sandbox::deviceDirectory() + "/url-schemes.plist";
}

// The scheme lock file: shared to read, exclusive to change.
class RegistryLock : public ns::FolderLock {
public:
    explicit RegistryLock(int operation)
        : ns::FolderLock(ns::sandbox::deviceDirectory(), ".url-schemes.lock", operation)
    {
    }
};

// Lowercases byte by byte through unsigned char, so bytes above 127 reach tolower without a
// negative value; "MyApp" becomes "myapp".
std::string lowercasedScheme(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Builds a launch command from a program record, or nullopt when the record, its "launch"
// dictionary or a non-empty "executable" is missing. Arguments that are not strings are dropped,
// and so are environment entries whose name is empty or contains '=', so a damaged entry never
// fails the whole command.
std::optional<LaunchCommand> launchFrom(const std::shared_ptr<ns::Dictionary>& record)
{
    auto launch = record ? record->objectForKeyAs<ns::Dictionary>("launch") : nullptr;
    auto executable = launch ? launch->objectForKeyAs<ns::String>("executable") : nullptr;
    if (!executable || executable->utf8().empty())
        return std::nullopt;
    LaunchCommand command { executable->utf8(), {}, {} };
    if (auto arguments = launch->objectForKeyAs<ns::Array>("arguments"))
        for (size_t i = 0; i < arguments->count(); ++i)
            if (auto argument = arguments->objectAtIndexAs<ns::String>(i))
                command.arguments.push_back(argument->utf8());
    if (auto environment = launch->objectForKeyAs<ns::Dictionary>("environment"))
        environment->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            auto name = ns::as<ns::String>(key);
            auto text = ns::as<ns::String>(value);
            if (name && text && !name->utf8().empty() && name->utf8().find('=') == std::string::npos)
                command.environment.emplace_back(name->utf8(), text->utf8());
        });
    return command;
}

// The stored record always names the program's inbox under an escaped file name, and it gets a
// "launch" dictionary only when a command is given. launchFrom reads that shape back.
std::shared_ptr<ns::Dictionary> recordFor(const std::string& program, const std::optional<LaunchCommand>& launch)
{
    auto record = ns::MutableDictionary::create();
    record->setObject(ns::str("inboxes/" + detail::escapedFileName(program)), "inbox");
    if (launch) {
        std::vector<ns::Id> arguments;
        for (auto& argument : launch->arguments)
            arguments.push_back(ns::str(argument));
        auto environment = ns::MutableDictionary::create();
        for (auto& [name, value] : launch->environment)
            environment->setObject(ns::str(value), name);
        record->setObject(ns::Dictionary::create({ { "executable", ns::str(launch->executable) },
                              { "arguments", ns::Array::create(std::move(arguments)) }, { "environment", environment } }),
            "launch");
    }
    return record;
}

// A missing registry reads as empty; a damaged or oversized one is set aside, so that it can
// neither take the device down nor be overwritten unseen.
Table readTable()
{
    // Every return path yields a usable table, so callers never deal with a read failure; they see
    // an empty registry instead.
    Table table;
    std::string path = registryPath();
    std::string refusal;
    auto bytes = detail::readDeviceFile(path, &refusal);
    // A refusal from the reader means the file is there but unusable, so it is moved aside. A
    // plain missing file comes back as no bytes and no refusal.
    if (!refusal.empty()) {
        detail::setAsideDamaged(path, refusal);
        return table;
    }
    if (!bytes)
        return table;
    auto root = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*ns::Data::create(std::move(*bytes))));
    if (!root) {
        detail::setAsideDamaged(path, "not a URL scheme registry");
        return table;
    }
    auto schemes = root->objectForKeyAs<ns::Dictionary>("schemes");
    auto programs = root->objectForKeyAs<ns::Dictionary>("programs");
    size_t skipped = 0;
    // The earlier form is the scheme table itself.
    (schemes ? schemes : root)->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
        auto scheme = ns::as<ns::String>(key);
        auto program = ns::as<ns::String>(value);
        if (scheme && program && !scheme->utf8().empty() && !program->utf8().empty())
            table.schemes[lowercasedScheme(scheme->utf8())] = program->utf8();
        else
            ++skipped;
    });
    if (programs)
        programs->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            auto program = ns::as<ns::String>(key);
            // A program whose value is not a dictionary still gets an entry, with no launch
            // command, because launchFrom accepts null.
            if (program && !program->utf8().empty())
                table.programs[program->utf8()] = launchFrom(ns::as<ns::Dictionary>(value));
        });
    if (skipped > 0)
        ns::log(path + ": " + std::to_string(skipped) + " damaged scheme entr" + (skipped == 1 ? "y" : "ies") + " skipped");
    return table;
}

// Always writes the current two-part form, so saving a table that was read from the older flat
// file converts it.
bool writeTable(const Table& table)
{
    auto schemes = ns::MutableDictionary::create();
    for (auto& [scheme, program] : table.schemes)
        schemes->setObject(ns::str(program), scheme);
    auto programs = ns::MutableDictionary::create();
    for (auto& [program, launch] : table.programs)
        programs->setObject(recordFor(program, launch), program);
    return detail::writeBinaryPropertyList(registryPath(), ns::Dictionary::create({ { "schemes", schemes }, { "programs", programs } }));
}

// Two absent commands count as equal. One absent and one present do not.
bool sameLaunch(const std::optional<LaunchCommand>& a, const std::optional<LaunchCommand>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->executable == b->executable && a->arguments == b->arguments && a->environment == b->environment;
}

bool isWebScheme(const std::string& scheme)
{
    // Takes an already lowercased scheme.
    return scheme == "http" || scheme == "https";
}

} // namespace

URLSchemeRegistry& URLSchemeRegistry::shared()
{
    // Created on the heap and never deleted, so the reference and the `this` captured in deferred
    // deliveries remain valid until the process ends.
    static auto* registry = new URLSchemeRegistry();
    return *registry;
}

bool URLSchemeRegistry::registerProgram(const std::string& program, const std::vector<std::string>& schemes, Handler handler,
    const std::optional<LaunchCommand>& launch)
{
    // The handler is stored before any registry work, so it stays even when the lock or the write
    // fails later.
    if (handler)
        m_handlers[program] = std::move(handler);
    std::vector<std::string> wanted;
    for (auto& scheme : schemes)
        if (!scheme.empty() && !isWebScheme(lowercasedScheme(scheme)))
            wanted.push_back(lowercasedScheme(scheme));
    // With no usable schemes the file is left untouched, so such a program gets no record and no
    // launch command.
    if (wanted.empty())
        return true;
    RegistryLock lock(LOCK_EX);
    if (!lock.isLocked())
        return false;
    Table table = readTable();
    bool changed = false;
    // operator[] inserts an empty owner for a new scheme, which differs from any program name.
    // Example: "myapp" owned by "a" and registered by "b" sets changed and hands the scheme to
    // "b".
    for (auto& scheme : wanted) {
        auto& owner = table.schemes[scheme];
        changed = changed || owner != program;
        owner = program;
    }
    auto record = table.programs.find(program);
    if (record == table.programs.end() || !sameLaunch(record->second, launch)) {
        table.programs[program] = launch;
        changed = true;
    }
    // Skips the write when the scheme owners and the launch command already match what is on file.
    return !changed || writeTable(table);
}

void URLSchemeRegistry::unregisterProgram(const std::string& program)
{
    // The handler is removed before the lock is taken, so it goes even when the registry cannot be
    // locked.
    m_handlers.erase(program);
    RegistryLock lock(LOCK_EX);
    if (!lock.isLocked())
        return;
    Table table = readTable();
    // Counts the scheme entries owned by the program and its record, and writes only when at least
    // one was removed.
    size_t removed = std::erase_if(table.schemes, [&](auto& entry) { return entry.second == program; });
    removed += table.programs.erase(program);
    if (removed > 0)
        writeTable(table);
}

std::optional<LaunchCommand> URLSchemeRegistry::launchCommandForProgram(const std::string& program) const
{
    RegistryLock lock(LOCK_SH);
    if (!lock.isLocked())
        return std::nullopt;
    Table table = readTable();
    auto found = table.programs.find(program);
    return found == table.programs.end() ? std::nullopt : found->second;
}

std::optional<std::string> URLSchemeRegistry::programForScheme(std::string_view scheme) const
{
    std::string lower = lowercasedScheme(scheme);
    if (lower.empty())
        return std::nullopt;
    // http and https resolve without the lock or the file.
    if (isWebScheme(lower))
        return std::string(BrowserProgramName);
    RegistryLock lock(LOCK_SH);
    if (!lock.isLocked())
        return std::nullopt;
    Table table = readTable();
    auto found = table.schemes.find(lower);
    if (found == table.schemes.end())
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
    // Every call is recorded, including failures; the receiver is left empty when no program takes
    // the scheme.
    m_opened.push_back({ url, sourceApplication, program.value_or("") });
    if (!program)
        return false;
    // With no handler in this process, the inbox gets the URL together with the program's recorded
    // launch command. The call still returns true even if the hand-over fails and only a log line
    // is written.
    if (!m_handlers.contains(*program)) {
        // Another process: the URL waits in its inbox, and the program is started if need be.
        if (!URLInbox::forProgram(*program).post({ url, sourceApplication, annotation }, launchCommandForProgram(*program)))
            ns::log("openURL: " + url->absoluteString() + " cannot be handed to " + *program);
        return true;
    }
    // Delivery waits for a later pass, and the handler is looked up again at that point, so a
    // program unregistered in between gets only a log line.
    detail::later([this, url, sourceApplication, annotation, receiver = *program] {
        auto handler = m_handlers.find(receiver);
        if (handler == m_handlers.end()) {
            ns::log("openURL: " + url->absoluteString() + " belongs to " + receiver + ", which no longer runs in this process");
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
