// OrderCatalog: the user's orders for the whole process, in the order the screens show them,
// kept in the keyed archive "orderlist.info" in the documents folder.
//
// Not for: talking to the service (the client merges replies into the orders it finds here)
// or deciding when to save (the screens and the client ask for it).
// Rules:
//  - One store per process, made on first use; it reads the archive then. A missing file gives
//    an empty list; an unreadable one too, after the file is moved aside to
//    "orderlist.info.corrupt" so that the next save cannot destroy what is left of it.
//  - The list is shared by the main thread, the reply queue, the update-loop thread and
//    background saves. Every change and every read takes the one list lock; readers get a
//    snapshot (`orderList`) they may walk while others change the list. The orders themselves
//    guard their own fields.
//  - Saves run one at a time, each writing the list as it was when that save began. The file is
//    replaced atomically: a crash leaves the previous list or the new one, never a mix.
#pragma once

#include "core/model/order_objects.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace core {

class OrderCatalog : public std::enable_shared_from_this<OrderCatalog> {
public:
    static constexpr std::string_view FileName = "orderlist.info";

    static std::shared_ptr<OrderCatalog> sharedOrderCatalog();
    // Forgets the shared store without saving, so the next use reads the file again (tests
    // call it for every sandbox).
    static void resetSharedOrderCatalog();

    // The first order, in list order, that has no service id yet (not isLegal); nil when none.
    std::shared_ptr<OrderBindObject> peekIlegalBindObj() const;
    // The first order whose id equals `orderID` as text (a number matches its text); nil when
    // none, and for a nil argument.
    std::shared_ptr<OrderBindObject> objectForOrderID(const ns::Id& orderID) const;
    // Puts the order at the front unless an order with its id is held already. Does not save.
    void addBindObject(const std::shared_ptr<OrderBindObject>& order);
    // Removes the order (this very object) and saves on a new background thread; nothing when
    // the order is not held.
    void removeBindObject(const std::shared_ptr<OrderBindObject>& order);
    // Writes the list to "orderlist.info". A failure is logged and leaves the previous file;
    // answers whether the new list is in place.
    bool saveList();

    // A snapshot of the list.
    std::vector<std::shared_ptr<OrderBindObject>> orderList() const;
    // Replaces the whole list (the upgrade from the previous version's store).
    void setOrderList(std::vector<std::shared_ptr<OrderBindObject>> orderList);
    // Sorts the list in place: unfinished orders first, then the newest first (stable).
    void sortOrderList();

    // The path of the archive in the current sandbox.
    static std::string archivePath();

    struct Token { };
    explicit OrderCatalog(Token);
    OrderCatalog(const OrderCatalog&) = delete;
    OrderCatalog& operator=(const OrderCatalog&) = delete;

private:
    // The archived list, or an empty one (moving an unreadable file aside).
    static std::vector<std::shared_ptr<OrderBindObject>> readList();

    mutable std::mutex m_list_lock;
    std::vector<std::shared_ptr<OrderBindObject>> m_orderList;
    // Held for a whole save, so saves neither overlap nor overtake each other.
    std::mutex m_save_lock;
};

} // namespace core
