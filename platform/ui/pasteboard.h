// ui::Pasteboard: named pasteboards that applications on the device share.
//
// For: handing small typed data from one application to another on the same device (the
// general pasteboard, and named ones that cooperating applications agree on).
// Not for: large data or anything private (every application on the device reads them).
// Rules:
//  - A pasteboard is one binary property list {type: data} in the device folder
//    (`ns::sandbox::deviceDirectory()/pasteboards/`), so separate processes see each other's
//    pasteboards. Every read and write takes a lock on that folder (flock), and writes replace
//    the file atomically: a reader never sees half a pasteboard.
//  - Every call reads or writes the file afresh; a Pasteboard object caches nothing but its
//    name and its persistent flag.
//  - Any name is allowed: it is escaped into the file name, so it cannot reach outside the folder.
//  - There is no application lifecycle on this stand-in: a named pasteboard lives until it is
//    removed, persistent or not; the flag is only remembered.
//  - A missing, unreadable or malformed pasteboard file answers nil data; nothing raises.
//  - Setting data replaces every item with the one given, as the platform does.
#pragma once

#include "platform/foundation/object.h"

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace ns {
class Data;
class String;
}

namespace ui {

// The general pasteboard's name.
inline constexpr std::string_view PasteboardNameGeneral = "general";
// The type under which text is kept.
inline constexpr std::string_view PasteboardTypeUTF8PlainText = "public.utf8-plain-text";

class Pasteboard final : public ns::Object {
public:
    static std::shared_ptr<Pasteboard> generalPasteboard();
    // nil for an empty name, when the pasteboard does not exist and `create` is false, or when
    // it cannot be created.
    static std::shared_ptr<Pasteboard> pasteboardWithName(std::string_view name, bool create);
    static void removePasteboardWithName(std::string_view name);

    std::string_view className() const override { return "UIPasteboard"; }

    const std::string& name() const { return m_name; }
    bool isPersistent() const { return m_persistent.load(); }
    void setPersistent(bool persistent) { m_persistent.store(persistent); }

    // nil when the pasteboard holds nothing of that type.
    std::shared_ptr<ns::Data> dataForPasteboardType(std::string_view type) const;
    // Replaces the contents with `data` under `type`; false for nil data or a failed write.
    bool setData(const std::shared_ptr<ns::Data>& data, std::string_view type);
    // Text kept as UTF-8 under PasteboardTypeUTF8PlainText; nil when there is none.
    std::shared_ptr<ns::String> string() const;
    bool setString(std::string_view text);

    struct Token { };
    Pasteboard(Token, std::string name) : m_name(std::move(name)) { }

private:
    const std::string m_name;
    std::atomic<bool> m_persistent { false };
};

} // namespace ui
