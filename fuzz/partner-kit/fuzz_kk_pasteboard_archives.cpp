// The archives KK and other applications leave on the shared pasteboards, read as each kind
// the kit reads: a list and its elements, a message, a registration record, an ad item, a
// large-data dictionary with its common content. None of it may raise or crash.
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool ready = [] {
        kk::KKPasteboard registers("fuzz");  // registers every class the pasteboards hold
        return true;
    }();
    (void)ready;
    auto data = ns::Data::withBytes(bytes, size);
    if (auto list = kk::unarchiveAs<kk::KKDataArray>(data)) {
        for (const auto& element : list->objectArray())
            if (auto record = ns::as<kk::KKPluginMetadata>(element))
                (void)record->description();
        list->replaceObjectAtIndex(0, ns::Data::withString("x"));
        (void)kk::archiveOf(list);
    }
    if (auto message = kk::unarchiveAs<kk::KKApiMessage>(data))
        (void)kk::archiveOf(message);
    if (auto record = kk::unarchiveAs<kk::KKPluginMetadata>(data))
        (void)record->description();
    (void)kk::unarchiveAs<kk::KKApiAdItem>(data);
    if (auto dictionary = kk::unarchiveAs<ns::Dictionary>(data))
        if (auto common = kk::KKApiCommonContentObject::objectWithDictionary(dictionary))
            (void)common->toDictionary();
    return 0;
}
