// The reader of URL inbox entries on arbitrary bytes. Beyond "no crash": an entry it accepts has
// a URL with a scheme and can be written, and writing it back gives bytes that read as the same
// URL and source.
#include "fuzz/fuzz_check.h"
#include "platform/foundation/data.h"
#include "platform/foundation/log.h"
#include "platform/ui/url_inbox.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using fuzz_support::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The reader logs each entry it refuses; one input's lines are dropped with it, so that a
    // finding is not buried under them and the run is not slowed by them.
    ns::testing::LogCapture quiet;
    // A copy of exactly the input's size, so that reading one byte too far is caught.
    std::vector<uint8_t> input(data, data + size);
    auto entry = ui::InboxEntry::fromData(input);
    if (!entry)
        return 0;
    check(entry->url && entry->url->scheme() && !entry->url->scheme()->empty());
    auto written = entry->data();
    check(written != nullptr);
    auto again = ui::InboxEntry::fromData(written->span());
    check(again.has_value());
    check(again->url->absoluteString() == entry->url->absoluteString());
    check(again->sourceApplication == entry->sourceApplication);
    // An annotation that cannot be written travels as nothing; dates are rounded to the
    // microsecond on the way, so from the second trip on the entry stays as it is (unless it
    // holds a value not equal to itself, a NaN).
    check(!again->annotation || entry->annotation);
    auto rewritten = again->data();
    check(rewritten != nullptr);
    auto third = ui::InboxEntry::fromData(rewritten->span());
    check(third.has_value());
    check(!ns::isEqual(again->annotation, again->annotation) || ns::isEqual(third->annotation, again->annotation));
    return 0;
}
