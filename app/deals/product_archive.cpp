/*
 * Reads and writes the deals screens' product lists as keyed archives in the documents folder.
 * Reads run on the caller's thread and turn any failure into null. Writes go through writeProducts
 * to one serial queue per file, and waitForWrites drains both queues. Deals match by the integer
 * value of their gid.
 */
#include "app/deals/product_archive.h"

#include "platform/foundation/file_manager.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/log.h"
#include "platform/foundation/sandbox.h"

#include <exception>

namespace app::deals {

namespace {

// One writer queue per file, made on first use and kept for the life of the process.
const std::shared_ptr<ns::dispatch::Queue>& writerFor(std::string_view fileName)
{
    // Static locals are built once, on the first call; any name other than the favourites file
    // shares the deals queue.
    static const auto deals = ns::dispatch::Queue::createSerial("app.deals.list-writer");
    static const auto favourites = ns::dispatch::Queue::createSerial("app.deals.favourites-writer");
    return fileName == FavouritesFileName ? favourites : deals;
}

int gidValue(const core::ProductObject& deal)
{
    auto gid = deal.gid();
    // A deal without a gid counts as 0, so it matches any deal whose gid has the integer value 0.
    return gid ? gid->intValue() : 0;
}

} // namespace

std::string documentsFile(std::string_view name)
{
    return ns::path::appendingPathComponent(ns::sandbox::documentsDirectory(), std::string(name));
}

std::shared_ptr<ns::Array> readProducts(std::string_view fileName)
{
    core::KKModel::registerModelClasses();
    std::string path = documentsFile(fileName);
    try {
        auto list = ns::as<ns::Array>(ns::KeyedUnarchiver::unarchiveObjectWithFile(path));
        if (!list)
            return nullptr;
        for (size_t i = 0; i < list->count(); ++i) {
            // One entry of another kind rejects the whole file, not just that entry.
            if (!ns::isKind<core::ProductObject>(list->objectAtIndex(i))) {
                ns::log("[%s holds something other than deals; ignored]", path);
                return nullptr;
            }
        }
        return list;
    } catch (const std::exception& exception) {
        ns::log("[could not read %s: %s]", path, std::string(exception.what()));
        return nullptr;
    }
}

std::shared_ptr<ns::MutableArray> readFavourites()
{
    auto list = readProducts(FavouritesFileName);
    // Always a fresh mutable list, so a null read becomes an empty list the caller can add to.
    auto favourites = ns::MutableArray::create();
    for (size_t i = 0; list && i < list->count(); ++i)
        favourites->addObject(list->objectAtIndex(i));
    return favourites;
}

std::shared_ptr<const ns::Array> snapshotOf(const ns::Array& list)
{
    std::vector<ns::Id> objects;
    objects.reserve(list.count());
    // The new array holds the same objects in the same order; later adds or removes on `list`
    // don't reach it.
    for (size_t i = 0; i < list.count(); ++i)
        objects.push_back(list.objectAtIndex(i));
    return ns::Array::create(std::move(objects));
}

void writeProducts(std::shared_ptr<const ns::Array> snapshot, std::string_view fileName, std::function<void()> afterwards)
{
    std::string path = documentsFile(fileName);
    ns::dispatch::async(writerFor(fileName), [snapshot = std::move(snapshot), path, afterwards = std::move(afterwards)] {
        // On the queue the afterwards block runs first and the snapshot is archived after it; a
        // null snapshot writes nothing.
        if (afterwards)
            afterwards();
        try {
            if (snapshot && !ns::KeyedArchiver::archiveRootObject(std::const_pointer_cast<ns::Array>(snapshot), path))
                ns::log("[could not write %s]", path);
        } catch (const std::exception& exception) {
            ns::log("[could not write %s: %s]", path, std::string(exception.what()));
        }
    });
}

void waitForWrites()
{
    // Each empty block runs only after every block queued before it on that serial queue, so
    // returning means both files' writes queued so far are done.
    ns::dispatch::sync(writerFor(DealsFileName), [] { });
    ns::dispatch::sync(writerFor(FavouritesFileName), [] { });
}

bool sameDeal(const core::ProductObject& a, const core::ProductObject& b)
{
    return gidValue(a) == gidValue(b);
}

long indexOfDeal(const ns::Array& list, const core::ProductObject& deal)
{
    for (size_t i = 0; i < list.count(); ++i) {
        auto favourite = list.objectAtIndexAs<core::ProductObject>(i);
        if (favourite && sameDeal(*favourite, deal))
            return static_cast<long>(i);
    }
    return -1;
}

} // namespace app::deals
