// ui::Pasteboard: named pasteboards that applications on the device share.
//
// For: handing small typed data from one application to another on the same device (the
// general pasteboard, and named ones that cooperating applications agree on).
// Not for: large data or anything private (every application on the device reads them).
// Rules:
//  - A pasteboard holds items in order; an item is a dictionary {type: value} whose values are
//    data, strings or other property lists. It is one binary property list, the array of its
//    items, in the device folder (`ns::sandbox::deviceDirectory()/pasteboards/`), so separate
//    processes see each other's pasteboards. A file whose root is one dictionary (as written
//    before pasteboards had several items) reads as that one item.
//  - Every read and write takes a lock on that folder (flock), and writes replace the file
//    atomically: a reader never sees half a pasteboard. updateItems reads, changes and writes
//    under one exclusive lock, so that processes changing one pasteboard at once lose nothing.
//  - Every call reads or writes the file afresh; a Pasteboard object caches nothing but its
//    name and its persistent flag.
//  - Any name is allowed: it is escaped into the file name, so it cannot reach outside the folder.
//  - There is no application lifecycle on this stand-in: a named pasteboard lives until it is
//    removed, persistent or not; the flag is only remembered.
//  - The single-value calls (dataForPasteboardType, valueForPasteboardType, string,
//    containsPasteboardTypes) look at the first item only, as the platform does. Setting data
//    or a string replaces every item with one.
//  - Pasteboard files are 0600 in a folder of 0700. A file larger than any exchange
//    (detail::DeviceFileLimit) is not read: it reads as empty, with a log line.
//  - A damaged pasteboard file is set aside ("<file>.corrupt", with a log line) and the
//    pasteboard reads as empty; an item that is not a dictionary is skipped with a log line and
//    the other items stay. Nothing raises.
#pragma once

#include "platform/foundation/object.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ns {
class Data;
class Dictionary;
class String;
}

namespace ui {

// The general pasteboard's name.
inline constexpr std::string_view PasteboardNameGeneral = "general";
// The type under which text is kept.
inline constexpr std::string_view PasteboardTypeUTF8PlainText = "public.utf8-plain-text";

class Pasteboard final : public ns::Object {
public:
    using Items = std::vector<std::shared_ptr<ns::Dictionary>>;

    static std::shared_ptr<Pasteboard> generalPasteboard();
    // nil for an empty name, when the pasteboard does not exist and `create` is false, or when
    // it cannot be created.
    static std::shared_ptr<Pasteboard> pasteboardWithName(std::string_view name, bool create);
    // A new, empty pasteboard under a name no other pasteboard has; nil when it cannot be created.
    static std::shared_ptr<Pasteboard> pasteboardWithUniqueName();
    static void removePasteboardWithName(std::string_view name);

    std::string_view className() const override { return "UIPasteboard"; }

    const std::string& name() const { return m_name; }
    bool isPersistent() const { return m_persistent.load(); }
    void setPersistent(bool persistent) { m_persistent.store(persistent); }

    Items items() const;
    // Replaces every item; false when an item holds no property list or the write failed (the
    // pasteboard then keeps what it had).
    bool setItems(const Items& items);
    // Appends the items after those there, in one read-modify-write.
    bool addItems(const Items& items);
    // Reads the items, lets `change` edit them and writes them back, all under the exclusive
    // lock. False (nothing written) when the lock or the write fails.
    bool updateItems(const std::function<void(Items&)>& change);

    // The first item's value of that type; nil when there is none.
    ns::Id valueForPasteboardType(std::string_view type) const;
    // Whether the first item has a value of one of the types.
    bool containsPasteboardTypes(const std::vector<std::string>& types) const;
    // The first item's value of that type as data (a string gives its UTF-8 bytes); nil when the
    // item holds nothing of that type, or a value of another kind.
    std::shared_ptr<ns::Data> dataForPasteboardType(std::string_view type) const;
    // Replaces the contents with `data` under `type`; false for nil data or a failed write.
    bool setData(const std::shared_ptr<ns::Data>& data, std::string_view type);
    // Text kept as UTF-8 under PasteboardTypeUTF8PlainText; nil when there is none.
    std::shared_ptr<ns::String> string() const;
    bool setString(std::string_view text);

    // The items of a pasteboard file's bytes; nullopt when they are no property list of items.
    // Items that are not dictionaries are skipped (counted in `skipped` when given).
    static std::optional<Items> itemsFromData(std::span<const uint8_t> bytes, size_t* skipped = nullptr);

    struct Token { };
    Pasteboard(Token, std::string name) : m_name(std::move(name)) { }

private:
    const std::string m_name;
    std::atomic<bool> m_persistent { false };
};

} // namespace ui
