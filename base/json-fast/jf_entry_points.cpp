/*
 * Adapts this library's decoder and serializer into the process-wide JSON entry point table for a
 * chosen dialect, and installs the foundation library's own.
 */
#include "base/json-fast/jf_entry_points.h"

#include "base/json-fast/jf_serializer.h"
#include "base/json-fast/json_decoder.h"

namespace base::jsonfast {

ns::json::EntryPoints entryPointsFor(const JFDialect& dialect)
{
    ns::json::EntryPoints entryPoints;
    entryPoints.library = dialect.errorDomain;
    // Both closures hold the dialect by reference, so it must outlive the installed entry points.
    entryPoints.decode = [&dialect](std::string_view bytes, unsigned options, bool mutableContainers, std::shared_ptr<ns::Error>* error) -> ns::Id {
        JSONDecoder decoder(options, dialect);
        // A null data pointer in an empty view becomes an empty C string, so the decoder always
        // gets a valid pointer.
        const char* text = bytes.data() ? bytes.data() : "";
        return mutableContainers ? decoder.mutableObjectWithUTF8String(text, bytes.size(), error) : decoder.objectWithUTF8String(text, bytes.size(), error);
    };
    entryPoints.encode = [&dialect](const ns::Id& object, const ns::json::EntryPoints::Encoding& encoding, std::shared_ptr<ns::Error>* error) -> ns::Id {
        // Bit 1 asks for Data and bit 2 for String. A string root adds 16, plus 32 when quotes are
        // dropped. Any other root adds 8 and must be an array or dictionary.
        unsigned encodeOption = encoding.asData ? JFEncodeToData : JFEncodeToString;
        if (encoding.stringRoot)
            encodeOption |= encoding.includeQuotes ? JFEncodeOptionStringObj : JFEncodeOptionStringObj | JFEncodeOptionStringObjTrimQuotes;
        else
            encodeOption |= JFEncodeOptionCollectionObj;
        JFSerializer serializer(dialect);
        return serializer.serialize(object, encoding.options, encodeOption, encoding.block, nullptr, {}, error);
    };
    return entryPoints;
}

void installProcessEntryPoints()
{
    ns::json::install(entryPointsFor(jsonFastDialect()));
}

} // namespace base::jsonfast
