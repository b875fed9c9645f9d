// Dictionary forms back to transfer objects: only a class of the expected family is made.
#include "connectors/pipit/coding_internal.h"
#include "connectors/pipit/transfer_objects.h"

namespace pipit {
namespace {

// Reads "__class", makes sure the known classes are registered, creates that class only if it
// descends from `base`, then fills it. A missing name or a class outside the family gives null.
template <class Base>
std::shared_ptr<Base> mapped(const std::shared_ptr<ns::Dictionary>& dictionary, std::string_view base)
{
    auto name = dictionary ? textIn(*dictionary, "__class") : std::nullopt;
    if (!name)
        return nullptr;
    PPDataTransferObject::registerClasses();
    auto object = ns::as<Base>(createDescendant(*name, base));
    if (object)
        object->loadFromDictionary(*dictionary);
    return object;
}

} // namespace

std::shared_ptr<PPBaseRequest> PPBaseRequest::mappedObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    // For example, a dictionary naming "PPAuthorizeResponse" gives null here, because that class
    // is outside the request family.
    return mapped<PPBaseRequest>(dictionary, "PPBaseRequest");
}

std::shared_ptr<PPBaseResponse> PPBaseResponse::mappedObjectWithDictionary(const std::shared_ptr<ns::Dictionary>& dictionary)
{
    return mapped<PPBaseResponse>(dictionary, "PPBaseResponse");
}

} // namespace pipit
