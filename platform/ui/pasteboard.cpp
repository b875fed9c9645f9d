/*
 * Keeps each named pasteboard as a binary property-list file in a shared folder, holding an array
 * of dictionaries, one per item. A Pasteboard object holds only its name and reads or writes the
 * file on every call. All access takes the folder's lock file, shared for reads and exclusive for
 * creating, writing and read-modify-write updates, so callers see whole item lists. A file that
 * does not parse is set aside and replaced by an empty array, and type lookups consult only the
 * first item's dictionary.
 */
#include "platform/ui/pasteboard.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_io.h"
#include "platform/foundation/folder_lock.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"
#include "platform/ui/device_store.h"

#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

namespace ui {

namespace {

std::string folder()
{
    return ns::sandbox::deviceDirectory() + "/pasteboards";
}

std::string pathFor(std::string_view name)
{
    // The name is escaped before it becomes a file name.
    return folder() + "/" + detail::escapedFileName(name) + ".plist";
}

// The folder's lock file: shared for reading, exclusive for writing.
class PasteboardsLock : public ns::FolderLock {
public:
    // operation is a flock mode, LOCK_SH or LOCK_EX.
    explicit PasteboardsLock(int operation)
        : ns::FolderLock(folder(), ".lock", operation)
    {
    }
};

bool exists(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

std::shared_ptr<ns::Array> arrayOf(const Pasteboard::Items& items)
{
    std::vector<ns::Id> objects(items.begin(), items.end());
    return ns::Array::create(std::move(objects));
}

enum class Read { Found, Missing, Damaged };

// Reads the pasteboard file at `path`; a missing file, or one too large to read, reads as no items.
Read readItems(const std::string& path, Pasteboard::Items& items)
{
    items.clear();
    std::string refusal;
    auto bytes = detail::readDeviceFile(path, &refusal);
    // A refusal is logged, and a file refused this way reads as Missing.
    if (!refusal.empty())
        ns::log(path + ": " + refusal);
    if (!bytes)
        return Read::Missing;
    size_t skipped = 0;
    // skipped counts array elements that are not dictionaries.
    auto read = Pasteboard::itemsFromData(*bytes, &skipped);
    if (!read)
        return Read::Damaged;
    if (skipped > 0)
        ns::log(path + ": " + std::to_string(skipped) + " item(s) that are not dictionaries skipped");
    items = std::move(*read);
    return Read::Found;
}

// Under the exclusive lock: reads the items, setting a damaged file aside (the pasteboard goes on,
// empty).
Pasteboard::Items readForChange(const std::string& path)
{
    Pasteboard::Items items;
    // After setting the bad file aside, an empty array is written so the next read finds a valid,
    // empty pasteboard.
    if (readItems(path, items) == Read::Damaged) {
        detail::setAsideDamaged(path, "not a pasteboard");
        detail::writeBinaryPropertyList(path, ns::Array::create());
    }
    return items;
}

} // namespace

std::optional<Pasteboard::Items> Pasteboard::itemsFromData(std::span<const uint8_t> bytes, size_t* skipped)
{
    // A lone dictionary at the root is one item; a root that is neither a dictionary nor an array
    // returns nullopt and counts as damaged. skipped is only incremented, so the caller zeroes it.
    auto root = ns::PropertyListSerialization::propertyListWithData(*ns::Data::create(std::vector<uint8_t>(bytes.begin(), bytes.end())));
    if (auto single = ns::as<ns::Dictionary>(root))
        return Items { single };
    auto array = ns::as<ns::Array>(root);
    if (!array)
        return std::nullopt;
    Items items;
    for (size_t i = 0; i < array->count(); ++i) {
        if (auto item = array->objectAtIndexAs<ns::Dictionary>(i))
            items.push_back(std::move(item));
        else if (skipped)
            ++*skipped;
    }
    return items;
}

std::shared_ptr<Pasteboard> Pasteboard::generalPasteboard()
{
    return pasteboardWithName(PasteboardNameGeneral, true);
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(std::string_view name, bool create)
{
    // Empty names are refused.
    if (name.empty())
        return nullptr;
    std::string path = pathFor(name);
    // Creating may write, so it takes the exclusive lock; opening an existing one needs only the
    // shared lock.
    PasteboardsLock lock(create ? LOCK_EX : LOCK_SH);
    if (!lock.isLocked())
        return nullptr;
    // Returns null when the file is missing and may not or could not be created; an existing file
    // is not read here.
    if (!exists(path) && (!create || !detail::writeBinaryPropertyList(path, ns::Array::create())))
        return nullptr;
    return std::make_shared<Pasteboard>(Token {}, std::string(name));
}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithUniqueName()
{
    static constexpr char hex[] = "0123456789ABCDEF";
    // One exclusive lock spans the existence check and the write, so two callers cannot claim the
    // same name.
    PasteboardsLock lock(LOCK_EX);
    if (!lock.isLocked())
        return nullptr;
    // Each try makes a 32-character hex name from 16 random bytes; after 8 names that already
    // exist, or on a short random read or a failed write, null is returned.
    for (int attempt = 0; attempt < 8; ++attempt) {
        uint8_t random[16];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return nullptr;
        std::string name;
        for (uint8_t byte : random) {
            name += hex[byte >> 4];
            name += hex[byte & 0xf];
        }
        std::string path = pathFor(name);
        if (exists(path))
            continue;
        if (!detail::writeBinaryPropertyList(path, ns::Array::create()))
            return nullptr;
        return std::make_shared<Pasteboard>(Token {}, std::move(name));
    }
    return nullptr;
}

void Pasteboard::removePasteboardWithName(std::string_view name)
{
    if (name.empty())
        return;
    PasteboardsLock lock(LOCK_EX);
    // A missing file or a lock that cannot be taken leaves nothing to report.
    if (lock.isLocked())
        ::unlink(pathFor(name).c_str());
}

Pasteboard::Items Pasteboard::items() const
{
    std::string path = pathFor(m_name);
    Items items;
    {
        PasteboardsLock lock(LOCK_SH);
        if (!lock.isLocked() || readItems(path, items) != Read::Damaged)
            return items;
    }
    // Damaged: set aside under the exclusive lock, unless a writer mended it meanwhile.
    PasteboardsLock lock(LOCK_EX);
    if (lock.isLocked())
        items = readForChange(path);
    return items;
}

bool Pasteboard::setItems(const Items& items)
{
    // Encoded before the lock is taken, so the lock is held only for the write; all earlier items
    // are replaced.
    auto bytes = ns::PropertyListSerialization::dataWithPropertyList(arrayOf(items), ns::PropertyListFormat::Binary);
    if (!bytes)
        return false;
    PasteboardsLock lock(LOCK_EX);
    return lock.isLocked() && ns::writeFileAtomically(pathFor(m_name), bytes->span(), ns::PrivateFileMode);
}

bool Pasteboard::addItems(const Items& items)
{
    // New items go after the existing ones.
    return updateItems([&](Items& current) { current.insert(current.end(), items.begin(), items.end()); });
}

bool Pasteboard::updateItems(const std::function<void(Items&)>& change)
{
    std::string path = pathFor(m_name);
    PasteboardsLock lock(LOCK_EX);
    if (!lock.isLocked())
        return false;
    // Read, change and write under one exclusive lock, so two concurrent adds both keep their
    // items.
    Items items = readForChange(path);
    change(items);
    return detail::writeBinaryPropertyList(path, arrayOf(items));
}

ns::Id Pasteboard::valueForPasteboardType(std::string_view type) const
{
    auto current = items();
    // Null when the pasteboard is empty or its first item lacks the type.
    return current.empty() ? nullptr : current.front()->objectForKey(type);
}

bool Pasteboard::containsPasteboardTypes(const std::vector<std::string>& types) const
{
    auto current = items();
    if (current.empty())
        return false;
    for (auto& type : types)
        if (current.front()->objectForKey(type))
            return true;
    return false;
}

std::shared_ptr<ns::Data> Pasteboard::dataForPasteboardType(std::string_view type) const
{
    auto value = valueForPasteboardType(type);
    if (auto data = ns::as<ns::Data>(value))
        return data;
    // A string stored under the type is handed out as its UTF-8 bytes.
    if (auto text = ns::as<ns::String>(value))
        return ns::Data::withString(text->utf8());
    return nullptr;
}

bool Pasteboard::setData(const std::shared_ptr<ns::Data>& data, std::string_view type)
{
    if (!data)
        return false;
    return setItems({ ns::Dictionary::create({ { type, data } }) });
}

std::shared_ptr<ns::String> Pasteboard::string() const
{
    auto value = valueForPasteboardType(PasteboardTypeUTF8PlainText);
    if (auto text = ns::as<ns::String>(value))
        return text;
    auto data = ns::as<ns::Data>(value);
    // Data stored under the plain-text type is decoded into a string.
    return data ? ns::String::withData(*data) : nullptr;
}

bool Pasteboard::setString(std::string_view text)
{
    // Replaces every item with one dictionary holding the text as data.
    return setData(ns::Data::withString(text), PasteboardTypeUTF8PlainText);
}

} // namespace ui
