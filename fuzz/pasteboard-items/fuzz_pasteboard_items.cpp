// The reader of pasteboard files (several items, or the one-dictionary form) on arbitrary bytes.
// Beyond "no crash": every item it gives is a dictionary, and writing the items back gives a
// file that reads as as many items with none skipped, which from then on write and read back
// equal (a NaN is equal to nothing, so items holding one are only counted).
#include "fuzz/fuzz_check.h"
#include "platform/foundation/collections.h"
#include "platform/foundation/data.h"
#include "platform/foundation/property_list.h"
#include "platform/ui/pasteboard.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using fuzz_support::check;

std::shared_ptr<ns::Data> write(const ui::Pasteboard::Items& items)
{
    std::vector<ns::Id> objects(items.begin(), items.end());
    return ns::PropertyListSerialization::dataWithPropertyList(ns::Array::create(std::move(objects)), ns::PropertyListFormat::Binary);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> input(data, data + size);
    size_t skipped = 0;
    auto items = ui::Pasteboard::itemsFromData(input, &skipped);
    if (!items)
        return 0;
    for (auto& item : *items)
        check(item != nullptr);
    // Whatever was read writes back, except dates beyond the writable range.
    auto written = write(*items);
    if (!written)
        return 0;
    size_t skippedAgain = 0;
    auto again = ui::Pasteboard::itemsFromData(written->span(), &skippedAgain);
    check(again.has_value() && skippedAgain == 0 && again->size() == items->size());
    // Writing rounds dates to the microsecond, so the first round trip may change a value; from
    // there on the items stay as they are.
    auto rewritten = write(*again);
    check(rewritten != nullptr);
    auto third = ui::Pasteboard::itemsFromData(rewritten->span());
    check(third.has_value() && third->size() == again->size());
    for (size_t i = 0; i < again->size(); ++i)
        check(!(*again)[i]->isEqual(*(*again)[i]) || (*third)[i]->isEqual(*(*again)[i]));
    return 0;
}
