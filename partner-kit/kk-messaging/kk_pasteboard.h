// The named, persistent pasteboards shared with KK: one archived object, or an archived list
// whose elements are each their own archive; the application's registration record; and the
// datastore that names the four pasteboards.
//
// Rules: a pasteboard keeps its payload as data under a type equal to its own name. A list
// keeps every element's archive as stored (a null marker for one that could not be archived),
// so changing one element leaves the others' bytes alone, records this process cannot read
// included. Reads never raise: an unreadable or wrong-typed value counts as missing.
// Main thread only.
#pragma once

#include "partner-kit/kk-messaging/kk_api_object.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/ui/pasteboard.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kk {

class KKPluginMetadata final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "KKPluginMetadata";
    std::string_view className() const override { return ClassName; }
    std::string description() const override;
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    // The other fields are read only when "ApiVersion" is above 0.
    void initWithCoder(ns::KeyedUnarchiver& coder);

    int64_t ApiVersion = 1;
    Text scheme;
    Text displayName;
    Text bundleIdentifier;
    Text version;
    std::shared_ptr<ns::Dictionary> iconFiles;  // file name → bytes
};

class KKDataArray final : public ns::Object, public ns::Coding {
public:
    static constexpr std::string_view ClassName = "KKDataArray";
    std::string_view className() const override { return ClassName; }
    static std::shared_ptr<KKDataArray> arrayWithObjectArray(const std::vector<ns::Id>& objects);

    // Each element unarchived; ns::Null where it is missing or does not unarchive.
    std::vector<ns::Id> objectArray() const;
    size_t count() const { return m_elements.size(); }
    void addObject(const ns::Id& object);
    bool replaceObjectAtIndex(size_t index, const ns::Id& object);
    bool removeObjectAtIndex(size_t index);
    void removeAllObjects() { m_elements.clear(); }
    // The stored archives themselves (data or the null marker), as a peer wrote them.
    const std::vector<ns::Id>& elements() const { return m_elements; }

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder);

private:
    std::vector<ns::Id> m_elements;  // ns::Data archives or the null marker
};

class KKPasteboard : public ns::Object {
public:
    explicit KKPasteboard(std::string name);
    std::string_view className() const override { return "KKPasteboard"; }
    const std::string& name() const { return m_name; }
    void clear();

protected:
    // The pasteboard, created when needed and marked persistent; nil when it cannot be.
    std::shared_ptr<ui::Pasteboard> open() const;
    std::shared_ptr<ns::Data> storedData() const;
    void store(const std::shared_ptr<ns::Data>& data) const;

private:
    std::string m_name;
};

class KKObjectPasteboard final : public KKPasteboard {
public:
    using KKPasteboard::KKPasteboard;
    std::string_view className() const override { return "KKObjectPasteboard"; }
    // No object leaves the pasteboard empty.
    void setObject(const ns::Id& object);
    ns::Id object() const;
};

class KKArrayPasteboard final : public KKPasteboard {
public:
    using KKPasteboard::KKPasteboard;
    std::string_view className() const override { return "KKArrayPasteboard"; }
    void addObject(const ns::Id& object);
    bool removeObjectAtIndex(size_t index);
    bool replaceObjectAtIndex(size_t index, const ns::Id& object);
    // nullopt when nothing readable is stored.
    std::optional<std::vector<ns::Id>> objectArray() const;

private:
    std::shared_ptr<KKDataArray> storedArray() const;
};

// One pasteboard object per name for the process; a name is never handed out as both kinds.
class KKPasteboardMgr {
public:
    static KKPasteboardMgr& instance();
    std::shared_ptr<KKObjectPasteboard> getObjectPasteboardByName(const std::string& name);
    std::shared_ptr<KKArrayPasteboard> getArrayPasteboardByName(const std::string& name);
    // For tests: forget every pasteboard object, as a new process would.
    void resetForTesting() { m_pasteboards.clear(); }

private:
    std::vector<std::shared_ptr<KKPasteboard>> m_pasteboards;
};

inline constexpr std::string_view KKRegisterPasteboardName = "com.corvo.mkk.api.registerAppPlugin";
inline constexpr std::string_view KKAdItemsPasteboardName = "com.corvo.mkk.api.aditems";
inline constexpr std::string_view KKMessagePasteboardName = "com.corvo.mkk.api.apiMessage";
inline constexpr std::string_view KKLargeDataPasteboardName = "com.corvo.mkk.api.apiLargeData";

class KKApiDatastore {
public:
    static KKApiDatastore& instance();
    // 0, or -1 without a record or pasteboard. The stored record with the same bundle
    // identifier is replaced in place; otherwise the record is appended.
    int registerWithMetadata(const std::shared_ptr<KKPluginMetadata>& metadata);
    int setAdItemArray(const std::vector<std::shared_ptr<KKApiAdItem>>& items);
    std::vector<std::shared_ptr<KKApiAdItem>> getAdItemArray();
    int setApiMessage(const std::shared_ptr<KKApiMessage>& message);
    std::shared_ptr<KKApiMessage> getApiMessage();
    void clearApiMessage();
    int setApiLargeData(const std::shared_ptr<ns::Dictionary>& data);
    std::shared_ptr<ns::Dictionary> getApiLargeData();
    void clearApiLargeData();

    const Text& scheme() const { return m_scheme; }
    void setScheme(Text scheme) { m_scheme = std::move(scheme); }

private:
    Text m_scheme;
};

} // namespace kk
