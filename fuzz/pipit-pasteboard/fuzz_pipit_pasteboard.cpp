// Everything the Pipit connector reads from a peer, on arbitrary bytes: the bytes as a keyed
// archive of a transfer object's dictionary (mapped as a request and as a response, then
// checked), as a message and a media dictionary, and as text for the query functions. Beyond
// "no crash": whatever is mapped is of the expected family.
#include "connectors/pipit/message_objects.h"
#include "connectors/pipit/pipit_sdk.h"

#include "platform/foundation/data.h"
#include "platform/foundation/property_list.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> input(bytes, bytes + size);
    auto data = ns::Data::create(input);
    pipit::PPDataTransferObject::registerClasses();
    auto root = ns::as<ns::Dictionary>(pipit::unarchivePlain(*data));
    if (!root)
        root = ns::as<ns::Dictionary>(ns::PropertyListSerialization::propertyListWithData(*data));
    if (root) {
        if (auto message = pipit::PPMessageObject::messageWithDictionary(root))
            message->validate();
        if (auto media = pipit::PPBaseMediaObject::mappedMediaObjectWithDictionary(root))
            media->validate();
        auto request = std::make_shared<pipit::PPSendMessageToPipitRequest>();
        request->loadFromDictionary(*root);
        request->validateBeforeSend();
        auto response = std::make_shared<pipit::PPAuthorizeResponse>();
        response->loadFromDictionary(*root);
        response->validateAfterReceive();
        check(pipit::archivePlain(pipit::PPMessageObject::dictionaryWithMessage(*pipit::PPMessageObject::message())) != nullptr);
    }
    std::string text(input.begin(), input.end());
    pipit::PipitSDK::queryValueWithName("id", text);
    pipit::PipitSDK::queryDictionaryOfURLQuery(text);
    pipit::PipitSDK::serializeURLString(text, *ns::Dictionary::create({ { "k", ns::str(text) } }));
    return 0;
}
