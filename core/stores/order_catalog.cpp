/*
 * Keeps the process's one OrderCatalog, whose list of orders is loaded from a keyed archive when
 * the store is made and written back by saveList. Every read and change of the list takes
 * m_list_lock, and readers work on copied snapshots. Saves also hold m_save_lock and archive such
 * a snapshot. removeBindObject saves by itself on a detached thread that holds the store through
 * shared_from_this. A file that cannot be decoded as a list of orders is renamed aside rather than
 * overwritten.
 */
#include "core/stores/order_catalog.h"

#include "core/model/value_reading.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/sandbox.h"
#include "platform/foundation/thread.h"

#include <algorithm>

namespace core {

namespace {

std::mutex s_order_catalog_lock;
std::shared_ptr<OrderCatalog> s_order_catalog;

// Moves an archive that cannot be read out of the way, replacing an older one set aside.
void setAside(const std::string& path)
{
    auto manager = ns::FileManager::defaultManager();
    std::string aside = path + ".corrupt";
    // An earlier copy set aside is removed first, so the move does not meet a file already at that
    // name.
    manager->removeItemAtPath(aside);
    if (!manager->moveItemAtPath(path, aside))
        ns::log("[could not move %s aside]", path);
}

} // namespace

std::shared_ptr<OrderCatalog> OrderCatalog::sharedOrderCatalog()
{
    std::lock_guard lock(s_order_catalog_lock);
    // Made under the lock, so the archive is read once and concurrent first callers all get the
    // same store.
    if (!s_order_catalog)
        s_order_catalog = std::make_shared<OrderCatalog>(Token {});
    return s_order_catalog;
}

void OrderCatalog::resetSharedOrderCatalog()
{
    std::lock_guard lock(s_order_catalog_lock);
    s_order_catalog.reset();
}

OrderCatalog::OrderCatalog(Token)
    : m_orderList(readList())
{
}

std::string OrderCatalog::archivePath()
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(FileName));
}

std::vector<std::shared_ptr<OrderBindObject>> OrderCatalog::readList()
{
    KKModel::registerModelClasses();
    std::string path = archivePath();
    if (!ns::FileManager::defaultManager()->fileExistsAtPath(path))
        return {};
    std::string failure;
    try {
        auto root = ns::KeyedUnarchiver::unarchiveObjectWithFile(path);
        auto array = ns::as<ns::Array>(root);
        if (array) {
            std::vector<std::shared_ptr<OrderBindObject>> list;
            list.reserve(array->count());
            for (size_t i = 0; i < array->count(); ++i) {
                auto order = array->objectAtIndexAs<OrderBindObject>(i);
                // One element that is not an order stops the loop and the size check below fails:
                // an array of five whose third is not an order yields two, and the whole file is
                // set aside.
                if (!order)
                    break;
                list.push_back(std::move(order));
            }
            if (list.size() == array->count())
                return list;
        }
        // A nil root means decoding produced nothing; a root that is present but failed the checks
        // has the wrong shape.
        failure = root ? "the archive does not hold a list of orders" : "the archive cannot be read";
    } catch (const ns::Exception& exception) {
        failure = exception.reason();
    }
    ns::log("[%s unreadable, set aside: %s]", path, failure);
    setAside(path);
    return {};
}

std::shared_ptr<OrderBindObject> OrderCatalog::peekIlegalBindObj() const
{
    for (auto& order : orderList()) {
        auto header = order->order();
        if (!header || !header->isLegal())
            return order;
    }
    return nullptr;
}

std::shared_ptr<OrderBindObject> OrderCatalog::objectForOrderID(const ns::Id& orderID) const
{
    // The argument is turned into text first, so a number and its text find the same order; orders
    // without a header or an id never match.
    auto wanted = textValue(orderID);
    if (!wanted)
        return nullptr;
    for (auto& order : orderList()) {
        auto header = order->order();
        auto identifier = header ? header->orderID() : nullptr;
        if (identifier && identifier->isEqual(*wanted))
            return order;
    }
    return nullptr;
}

void OrderCatalog::addBindObject(const std::shared_ptr<OrderBindObject>& order)
{
    if (!order)
        return;
    auto header = order->order();
    auto identifier = header ? header->orderID() : nullptr;
    // The look-up and the insertion are one step, so two adds of one id cannot both get in.
    std::lock_guard lock(m_list_lock);
    // An order without an id skips the duplicate check and is inserted as it is.
    if (identifier) {
        for (auto& held : m_orderList) {
            auto heldHeader = held->order();
            auto heldIdentifier = heldHeader ? heldHeader->orderID() : nullptr;
            if (heldIdentifier && heldIdentifier->isEqual(*identifier))
                return;
        }
    }
    m_orderList.insert(m_orderList.begin(), order);
}

void OrderCatalog::removeBindObject(const std::shared_ptr<OrderBindObject>& order)
{
    {
        std::lock_guard lock(m_list_lock);
        // Matched by pointer, not by order id: an equal but different object is not removed.
        auto found = std::find(m_orderList.begin(), m_orderList.end(), order);
        if (found == m_orderList.end())
            return;
        m_orderList.erase(found);
    }
    // The thread keeps the store alive until its save is done.
    ns::Thread::detachNewThread([self = shared_from_this()] { self->saveList(); }, "orderlist.save");
}

bool OrderCatalog::saveList()
{
    std::lock_guard saving(m_save_lock);
    auto list = ns::MutableArray::create();
    // The snapshot is taken after the save lock is held, so a save that waited writes the list as
    // it is by then, not as it was when asked.
    for (auto& order : orderList())
        list->addObject(order);
    std::string path = archivePath();
    try {
        if (ns::KeyedArchiver::archiveRootObject(list, path))
            return true;
        ns::log("[could not write %s]", path);
    } catch (const ns::Exception& exception) {
        ns::log("%@", ns::str(exception.reason()));
    }
    return false;
}

std::vector<std::shared_ptr<OrderBindObject>> OrderCatalog::orderList() const
{
    std::lock_guard lock(m_list_lock);
    return m_orderList;
}

void OrderCatalog::setOrderList(std::vector<std::shared_ptr<OrderBindObject>> orderList)
{
    // Nulls are dropped before the list is shared, so sortOrderList and the loops here can
    // dereference every held order.
    std::erase(orderList, nullptr);
    std::lock_guard lock(m_list_lock);
    m_orderList = std::move(orderList);
}

void OrderCatalog::sortOrderList()
{
    std::lock_guard lock(m_list_lock);
    // Read each order's keys once: the comparator must see values that hold still while sorting.
    struct Keyed {
        bool done;
        double time;
        std::shared_ptr<OrderBindObject> order;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(m_orderList.size());
    for (auto& order : m_orderList) {
        auto header = order->order();
        keyed.push_back({ header && header->done(), order->time(), order });
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        // For example, A (done, time 5), B (open, 1) and C (open, 9) sort to C, B, A; equal keys
        // keep their earlier order.
        if (a.done != b.done)
            return !a.done;
        return a.time > b.time;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        m_orderList[i] = std::move(keyed[i].order);
}

} // namespace core
