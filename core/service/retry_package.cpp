/*
 * Holds request bodies that still need sending, with their supersede keys, in two lists: waiting
 * and sending. Every change happens under m_lock and is followed by saveLocked. That call writes
 * the bodies of both lists to one property-list file, sending first, or deletes the file when both
 * lists are empty. load fills waiting at start-up. takeForResend moves waiting into sending, and
 * finishSend either returns a failed entry to waiting or drops it. beginSend registers a new send
 * directly. Ids come from m_next_id and are not stored, so a reload gets new ids and recomputes
 * its keys through keyOf.
 */
#include "core/service/retry_package.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <algorithm>
#include <iterator>

namespace core {

std::string RetryPackage::filePath()
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(FileName));
}

bool RetryPackage::load(const std::function<std::string(const std::string&)>& keyOf)
{
    std::string path = filePath();
    std::vector<std::string> bodies;
    // A missing file counts as intact: nothing is set aside, and the list is empty.
    bool intact = true;
    auto data = ns::Data::dataWithContentsOfFile(path);
    if (data) {
        auto root = ns::PropertyListSerialization::propertyListWithData(*data);
        auto array = ns::as<ns::Array>(root);
        intact = array != nullptr;
        for (size_t i = 0; array && i < array->count(); ++i) {
            if (auto body = array->objectAtIndexAs<ns::String>(i))
                bodies.push_back(body->utf8());
            else
                intact = false;
        }
    }
    if (!intact) {
        ns::log("[%s unreadable, set aside]", path);
        auto manager = ns::FileManager::defaultManager();
        // An older .corrupt copy is removed first so that the move can take its place.
        manager->removeItemAtPath(path + ".corrupt");
        manager->moveItemAtPath(path, path + ".corrupt");
    }
    std::vector<Entry> waiting;
    for (auto& body : bodies) {
        // Without keyOf the key is empty, and supersede never matches an empty key.
        std::string key = keyOf ? keyOf(body) : std::string();
        waiting.push_back({ 0, std::move(body), std::move(key) });
    }
    // Parsing and keyOf run outside the lock; only the ids and the swap are locked. Entries in
    // sending are left as they are.
    std::lock_guard lock(m_lock);
    for (auto& entry : waiting)
        entry.id = m_next_id++;
    m_waiting = std::move(waiting);
    // Rewrites a damaged file with the bodies that could be salvaged.
    if (!intact)
        saveLocked();
    return !m_waiting.empty();
}

void RetryPackage::append(std::string body, std::string key)
{
    std::lock_guard lock(m_lock);
    m_waiting.push_back({ m_next_id++, std::move(body), std::move(key) });
    saveLocked();
}

uint64_t RetryPackage::beginSend(std::string body, std::string key)
{
    std::lock_guard lock(m_lock);
    uint64_t id = m_next_id++;
    m_sending.push_back({ id, std::move(body), std::move(key) });
    // Saved before the caller sends, so a crash during the send leaves the body on disk, and it is
    // waiting after the next load.
    saveLocked();
    return id;
}

std::vector<RetryPackage::Sending> RetryPackage::takeForResend()
{
    std::lock_guard lock(m_lock);
    std::vector<Sending> taken;
    for (auto& entry : m_waiting)
        taken.push_back({ entry.id, entry.body, entry.key });
    // Moving waiting to the end of sending keeps the file's order (sending, then waiting), so no
    // write is needed.
    m_sending.insert(m_sending.end(), std::make_move_iterator(m_waiting.begin()), std::make_move_iterator(m_waiting.end()));
    m_waiting.clear();
    return taken;
}

bool RetryPackage::finishSend(uint64_t id, bool transferFailed)
{
    std::lock_guard lock(m_lock);
    auto found = std::find_if(m_sending.begin(), m_sending.end(), [id](const Entry& entry) { return entry.id == id; });
    // An id already removed by supersede or never issued answers false and writes nothing.
    if (found == m_sending.end())
        return false;
    Entry entry = std::move(*found);
    m_sending.erase(found);
    // A failed transfer goes to the end of waiting; a delivered one is dropped.
    if (transferFailed)
        m_waiting.push_back(std::move(entry));
    saveLocked();
    return true;
}

void RetryPackage::supersede(const std::string& key)
{
    if (key.empty())
        return;
    std::lock_guard lock(m_lock);
    auto ofKey = [&](const Entry& entry) { return entry.key == key; };
    size_t before = m_waiting.size() + m_sending.size();
    std::erase_if(m_waiting, ofKey);
    std::erase_if(m_sending, ofKey);
    // Writes only when at least one entry was removed.
    if (m_waiting.size() + m_sending.size() != before)
        saveLocked();
}

std::vector<std::string> RetryPackage::bodies() const
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> bodies;
    // Only the waiting bodies; those in flight are not included.
    for (const auto& entry : m_waiting)
        bodies.push_back(entry.body);
    return bodies;
}

bool RetryPackage::isEmpty() const
{
    std::lock_guard lock(m_lock);
    return m_waiting.empty();
}

void RetryPackage::save()
{
    std::lock_guard lock(m_lock);
    saveLocked();
}

void RetryPackage::removeAll()
{
    std::lock_guard lock(m_lock);
    // Only waiting is cleared; sends in flight stay until finishSend.
    m_waiting.clear();
    saveLocked();
}

void RetryPackage::saveLocked() const
{
    std::string path = filePath();
    if (m_waiting.empty() && m_sending.empty()) {
        auto manager = ns::FileManager::defaultManager();
        if (manager->fileExistsAtPath(path))
            manager->removeItemAtPath(path);
        return;
    }
    auto array = ns::MutableArray::create();
    for (const auto& entry : m_sending)
        array->addObject(ns::str(entry.body));
    for (const auto& entry : m_waiting)
        array->addObject(ns::str(entry.body));
    // Written atomically: a crash leaves the previous pack or the new one.
    if (!array->writeToFile(path, true))
        ns::log("[could not write %s]", path);
}

} // namespace core
