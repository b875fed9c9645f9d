// The deals screens' files in the documents folder: the deals list cache "list.info" and the
// favourites "fl.info", each a keyed archive whose root is an array of ProductObject.
//
// For: reading them when a screen is made, writing them after each change.
// Not for: the user-defaults marks of the deals list ("gid", "pid"): the list screen keeps those.
// Rules:
//  - A missing file, one that is no keyed archive, or one whose root is not an array of deals
//    reads as nothing (nil); it never raises.
//  - Writers hand over an immutable snapshot taken on the main thread after the change, so the
//    list a screen goes on changing is never archived while it changes. Each file is written
//    on its own serial queue, so a later snapshot never lands before an earlier one.
//  - Deals are the same deal when their gids are equal as integers.
#pragma once

#include "core/model/catalog_objects.h"

#include "platform/foundation/collections.h"
#include "platform/foundation/dispatch.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace app::deals {

inline constexpr std::string_view DealsFileName = "list.info";
inline constexpr std::string_view FavouritesFileName = "fl.info";

std::string documentsFile(std::string_view name);

// The deals archived in the file; nil when there is no readable array of deals.
std::shared_ptr<ns::Array> readProducts(std::string_view fileName);
// The favourites as a list of one's own; empty when there are none.
std::shared_ptr<ns::MutableArray> readFavourites();

// Archives `snapshot` to the file later, on the file's queue; `afterwards`, when given, runs
// there right after (the favourite report to the service goes out from the same block).
void writeProducts(std::shared_ptr<const ns::Array> snapshot, std::string_view fileName,
    std::function<void()> afterwards = {});
// An immutable copy of the list as it is now.
std::shared_ptr<const ns::Array> snapshotOf(const ns::Array& list);
// Waits until the writes queued so far are done (tests, and before reading a file back).
void waitForWrites();

bool sameDeal(const core::ProductObject& a, const core::ProductObject& b);
// The first favourite that is the same deal as `deal`; -1 when none.
long indexOfDeal(const ns::Array& list, const core::ProductObject& deal);

} // namespace app::deals
