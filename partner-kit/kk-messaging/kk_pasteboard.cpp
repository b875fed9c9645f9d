/*
 * Keeps KK's shared data on named system pasteboards: one archived object per object pasteboard,
 * or a KKDataArray per array pasteboard whose elements stay separate archives. Every array change
 * reads the stored list, edits it and writes the whole list back, so nothing is cached between
 * calls. KKPasteboardMgr hands out one pasteboard object per name, and KKApiDatastore uses it to
 * reach four fixed names for the registration records, ad items, the message and the large data.
 * Constructing any pasteboard registers the archived classes first, so reads that follow can
 * unarchive them.
 */
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "partner-kit/kk-messaging/kk_coding_internal.h"

namespace kk {

namespace {

using coding::encodeText;
using coding::objectFor;
using coding::registerCoding;
using coding::textFor;

// An element's archive, or the null marker when it cannot be archived.
ns::Id elementArchive(const ns::Id& object)
{
    if (auto data = archiveOf(object))
        return data;
    // A failed archive still takes a slot, so element positions match the objects given.
    return ns::Null::null();
}

} // namespace

std::string KKPluginMetadata::description() const
{
    std::string text = "ApiVersion: " + std::to_string(ApiVersion) + "\n";
    text += "scheme: " + scheme.value_or("(null)") + "\n";
    text += "displayName: " + displayName.value_or("(null)") + "\n";
    text += "bundleIdentifier: " + bundleIdentifier.value_or("(null)") + "\n";
    text += "version: " + version.value_or("(null)") + "\n";
    text += "iconFiles:\n{\n";
    // Without an icon dictionary only the empty braces are printed.
    if (iconFiles) {
        iconFiles->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id& value, bool&) {
            auto bytes = ns::as<ns::Data>(value);
            // A value that is not data is listed with size 0.
            text += "iconname: " + key->description() + "\niconsize: " + std::to_string(bytes ? bytes->length() : 0) + "\n";
        });
    }
    return text + "}";
}

void KKPluginMetadata::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    coder.encodeInt64(ApiVersion, "ApiVersion");
    encodeText(coder, scheme, "scheme");
    encodeText(coder, displayName, "displayName");
    encodeText(coder, bundleIdentifier, "bundleIdentifier");
    encodeText(coder, version, "version");
    coder.encodeObject(iconFiles, "iconFiles");
}

void KKPluginMetadata::initWithCoder(ns::KeyedUnarchiver& coder)
{
    // A missing or non-integer "ApiVersion" raises inside the unarchiver; it is taken as 0.
    try {
        ApiVersion = coder.decodeInt64ForKey("ApiVersion");
    } catch (const ns::Exception&) {
        ApiVersion = 0;
    }
    // With version 0 or below the text fields and icons stay at their defaults.
    if (ApiVersion <= 0)
        return;
    scheme = textFor(coder, "scheme");
    displayName = textFor(coder, "displayName");
    bundleIdentifier = textFor(coder, "bundleIdentifier");
    version = textFor(coder, "version");
    // Icons of any type other than a dictionary count as missing.
    iconFiles = ns::as<ns::Dictionary>(objectFor(coder, "iconFiles"));
}

std::shared_ptr<KKDataArray> KKDataArray::arrayWithObjectArray(const std::vector<ns::Id>& objects)
{
    auto array = std::make_shared<KKDataArray>();
    for (const auto& object : objects)
        array->m_elements.push_back(elementArchive(object));
    return array;
}

std::vector<ns::Id> KKDataArray::objectArray() const
{
    std::vector<ns::Id> objects;
    objects.reserve(m_elements.size());
    for (const auto& element : m_elements) {
        ns::Id object;
        if (auto data = ns::as<ns::Data>(element))
            object = unarchiveSafely(*data);
        // Every stored element yields one entry, so indices here match the stored list even where
        // an element fails to unarchive.
        objects.push_back(object ? object : ns::Null::null());
    }
    return objects;
}

void KKDataArray::addObject(const ns::Id& object)
{
    // A null object is ignored here, while an object that fails to archive still adds a null
    // marker.
    if (object)
        m_elements.push_back(elementArchive(object));
}

bool KKDataArray::replaceObjectAtIndex(size_t index, const ns::Id& object)
{
    // A null object or an index past the end changes nothing and returns false.
    if (!object || index >= m_elements.size())
        return false;
    m_elements[index] = elementArchive(object);
    return true;
}

bool KKDataArray::removeObjectAtIndex(size_t index)
{
    if (index >= m_elements.size())
        return false;
    // Elements after the index move down by one.
    m_elements.erase(m_elements.begin() + static_cast<ptrdiff_t>(index));
    return true;
}

void KKDataArray::encodeWithCoder(ns::KeyedArchiver& coder) const
{
    // The stored archives are written back as they are, null markers included, without unarchiving
    // them.
    coder.encodeObject(ns::Array::create(m_elements), "array");
}

void KKDataArray::initWithCoder(ns::KeyedUnarchiver& coder)
{
    // A missing or non-array value leaves the list empty.
    auto stored = ns::as<ns::Array>(objectFor(coder, "array"));
    if (!stored)
        return;
    for (size_t i = 0; i < stored->count(); ++i) {
        auto element = stored->objectAtIndex(i);
        // Anything but data becomes the null marker, so the count stays that of the stored array.
        m_elements.push_back(ns::isKind<ns::Data>(element) ? element : ns::Null::null());
    }
}

KKPasteboard::KKPasteboard(std::string name)
    : m_name(std::move(name))
{
    // Registration runs before any read, so this process can unarchive the kit's classes.
    registerKKApiClasses();
    registerCoding<KKPluginMetadata>();
    registerCoding<KKDataArray>();
}

std::shared_ptr<ui::Pasteboard> KKPasteboard::open() const
{
    auto pasteboard = ui::Pasteboard::pasteboardWithName(m_name, true);
    // Persistence is requested on each open, whether the pasteboard was just created or already
    // existed.
    if (pasteboard)
        pasteboard->setPersistent(true);
    return pasteboard;
}

void KKPasteboard::clear()
{
    // Setting no items empties the pasteboard, including types other than this name.
    if (auto pasteboard = open())
        pasteboard->setItems({});
}

std::shared_ptr<ns::Data> KKPasteboard::storedData() const
{
    auto pasteboard = open();
    return pasteboard ? pasteboard->dataForPasteboardType(m_name) : nullptr;
}

void KKPasteboard::store(const std::shared_ptr<ns::Data>& data) const
{
    auto pasteboard = open();
    if (!pasteboard)
        return;
    // Null data empties the pasteboard instead of leaving the old payload in place.
    if (data)
        pasteboard->setData(data, m_name);
    else
        pasteboard->setItems({});
}

void KKObjectPasteboard::setObject(const ns::Id& object)
{
    // A null object, or one whose archive fails, reaches store() as null and so empties the
    // pasteboard.
    store(object ? archiveOf(object) : nullptr);
}

ns::Id KKObjectPasteboard::object() const
{
    auto data = storedData();
    return data ? unarchiveSafely(*data) : nullptr;
}

std::shared_ptr<KKDataArray> KKArrayPasteboard::storedArray() const
{
    return unarchiveAs<KKDataArray>(storedData());
}

void KKArrayPasteboard::addObject(const ns::Id& object)
{
    if (!object)
        return;
    auto array = storedArray();
    // When nothing readable is stored, the new list replaces whatever was there with this single
    // object.
    if (!array)
        array = std::make_shared<KKDataArray>();
    array->addObject(object);
    // Each change archives and stores the whole list again, but the other elements keep their
    // stored bytes.
    store(archiveOf(array));
}

bool KKArrayPasteboard::removeObjectAtIndex(size_t index)
{
    auto array = storedArray();
    // Nothing is written back when nothing is stored or the index is out of range.
    if (!array || !array->removeObjectAtIndex(index))
        return false;
    store(archiveOf(array));
    return true;
}

bool KKArrayPasteboard::replaceObjectAtIndex(size_t index, const ns::Id& object)
{
    auto array = storedArray();
    // A null object fails inside the array, so the pasteboard is left as it was.
    if (!array || !array->replaceObjectAtIndex(index, object))
        return false;
    store(archiveOf(array));
    return true;
}

std::optional<std::vector<ns::Id>> KKArrayPasteboard::objectArray() const
{
    auto array = storedArray();
    if (!array)
        return std::nullopt;
    return array->objectArray();
}

KKPasteboardMgr& KKPasteboardMgr::instance()
{
    // One manager per process, created on first use.
    static KKPasteboardMgr shared;
    return shared;
}

namespace {

template <class Kind>
std::shared_ptr<Kind> pasteboardOfKind(std::vector<std::shared_ptr<KKPasteboard>>& pasteboards, const std::string& name)
{
    // An empty name never yields a pasteboard and is not recorded.
    if (name.empty())
        return nullptr;
    for (const auto& pasteboard : pasteboards)
        if (pasteboard->name() == name)
            return std::dynamic_pointer_cast<Kind>(pasteboard);
    // A new name gets a pasteboard of the asked-for kind, kept for all later lookups.
    auto made = std::make_shared<Kind>(name);
    pasteboards.push_back(made);
    return made;
}

} // namespace

std::shared_ptr<KKObjectPasteboard> KKPasteboardMgr::getObjectPasteboardByName(const std::string& name)
{
    return pasteboardOfKind<KKObjectPasteboard>(m_pasteboards, name);
}

std::shared_ptr<KKArrayPasteboard> KKPasteboardMgr::getArrayPasteboardByName(const std::string& name)
{
    return pasteboardOfKind<KKArrayPasteboard>(m_pasteboards, name);
}

KKApiDatastore& KKApiDatastore::instance()
{
    static KKApiDatastore shared;
    return shared;
}

int KKApiDatastore::registerWithMetadata(const std::shared_ptr<KKPluginMetadata>& metadata)
{
    auto pasteboard = KKPasteboardMgr::instance().getArrayPasteboardByName(std::string(KKRegisterPasteboardName));
    if (!metadata || !pasteboard)
        return -1;
    // Only records are compared: null markers and elements of other classes keep their place and bytes.
    auto stored = pasteboard->objectArray().value_or(std::vector<ns::Id>());
    // Optionals compare equal when both are absent, so a record without a bundle identifier
    // replaces the first stored one that also has none.
    for (size_t i = 0; i < stored.size(); ++i) {
        auto record = ns::as<KKPluginMetadata>(stored[i]);
        if (record && record->bundleIdentifier == metadata->bundleIdentifier) {
            pasteboard->replaceObjectAtIndex(i, metadata);
            return 0;
        }
    }
    // No matching record was found, so the record goes to the end.
    pasteboard->addObject(metadata);
    return 0;
}

int KKApiDatastore::setAdItemArray(const std::vector<std::shared_ptr<KKApiAdItem>>& items)
{
    auto pasteboard = KKPasteboardMgr::instance().getArrayPasteboardByName(std::string(KKAdItemsPasteboardName));
    if (!pasteboard)
        return -1;
    // The old list goes first; each addObject then reads and rewrites the list, and null items are
    // skipped by it.
    pasteboard->clear();
    for (const auto& item : items)
        pasteboard->addObject(item);
    return 0;
}

std::vector<std::shared_ptr<KKApiAdItem>> KKApiDatastore::getAdItemArray()
{
    std::vector<std::shared_ptr<KKApiAdItem>> items;
    auto pasteboard = KKPasteboardMgr::instance().getArrayPasteboardByName(std::string(KKAdItemsPasteboardName));
    if (!pasteboard)
        return items;
    // Null markers and elements of other classes are dropped, so positions here need not match the
    // stored list.
    for (const auto& element : pasteboard->objectArray().value_or(std::vector<ns::Id>()))
        if (auto item = ns::as<KKApiAdItem>(element))
            items.push_back(item);
    return items;
}

int KKApiDatastore::setApiMessage(const std::shared_ptr<KKApiMessage>& message)
{
    auto pasteboard = KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKMessagePasteboardName));
    if (!pasteboard)
        return -1;
    // A null message empties the message pasteboard.
    pasteboard->setObject(message);
    return 0;
}

std::shared_ptr<KKApiMessage> KKApiDatastore::getApiMessage()
{
    auto pasteboard = KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKMessagePasteboardName));
    // A stored object of any other class reads as no message.
    return pasteboard ? ns::as<KKApiMessage>(pasteboard->object()) : nullptr;
}

void KKApiDatastore::clearApiMessage()
{
    if (auto pasteboard = KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKMessagePasteboardName)))
        pasteboard->clear();
}

int KKApiDatastore::setApiLargeData(const std::shared_ptr<ns::Dictionary>& data)
{
    auto pasteboard = KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKLargeDataPasteboardName));
    if (!pasteboard)
        return -1;
    // A null dictionary empties the large-data pasteboard.
    pasteboard->setObject(data);
    return 0;
}

std::shared_ptr<ns::Dictionary> KKApiDatastore::getApiLargeData()
{
    auto pasteboard = KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKLargeDataPasteboardName));
    return pasteboard ? ns::as<ns::Dictionary>(pasteboard->object()) : nullptr;
}

void KKApiDatastore::clearApiLargeData()
{
    if (auto pasteboard = KKPasteboardMgr::instance().getObjectPasteboardByName(std::string(KKLargeDataPasteboardName)))
        pasteboard->clear();
}

} // namespace kk
