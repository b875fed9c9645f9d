#include "core/service/retry_package.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/string.h"

#include <algorithm>

namespace core {

std::string RetryPackage::filePath()
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(FileName));
}

bool RetryPackage::load()
{
    std::string path = filePath();
    std::vector<std::string> bodies;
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
        manager->removeItemAtPath(path + ".corrupt");
        manager->moveItemAtPath(path, path + ".corrupt");
    }
    std::lock_guard lock(m_lock);
    m_bodies = std::move(bodies);
    if (!intact)
        saveLocked();
    return !m_bodies.empty();
}

void RetryPackage::append(std::string body)
{
    std::lock_guard lock(m_lock);
    m_bodies.push_back(std::move(body));
    saveLocked();
}

std::vector<std::string> RetryPackage::takeForResend()
{
    std::lock_guard lock(m_lock);
    std::vector<std::string> taken = std::move(m_bodies);
    m_bodies.clear();
    m_resending.insert(m_resending.end(), taken.begin(), taken.end());
    return taken;
}

void RetryPackage::finishResend(const std::string& body, bool transferFailed)
{
    std::lock_guard lock(m_lock);
    auto found = std::find(m_resending.begin(), m_resending.end(), body);
    if (found != m_resending.end())
        m_resending.erase(found);
    if (transferFailed)
        m_bodies.push_back(body);
    saveLocked();
}

std::vector<std::string> RetryPackage::bodies() const
{
    std::lock_guard lock(m_lock);
    return m_bodies;
}

bool RetryPackage::isEmpty() const
{
    std::lock_guard lock(m_lock);
    return m_bodies.empty();
}

void RetryPackage::save()
{
    std::lock_guard lock(m_lock);
    saveLocked();
}

void RetryPackage::removeAll()
{
    std::lock_guard lock(m_lock);
    m_bodies.clear();
    saveLocked();
}

void RetryPackage::saveLocked() const
{
    std::string path = filePath();
    if (m_bodies.empty() && m_resending.empty()) {
        auto manager = ns::FileManager::defaultManager();
        if (manager->fileExistsAtPath(path))
            manager->removeItemAtPath(path);
        return;
    }
    auto array = ns::MutableArray::create();
    for (const auto& body : m_resending)
        array->addObject(ns::str(body));
    for (const auto& body : m_bodies)
        array->addObject(ns::str(body));
    // Written atomically: a crash leaves the previous pack or the new one.
    if (!array->writeToFile(path, true))
        ns::log("[could not write %s]", path);
}

} // namespace core
