// Everything the Palaver connector reads from a peer, on arbitrary bytes: the bytes as a
// pasteboard's property list (a registration or exchange dictionary, each entry through every
// decoder of the exchange codec), as a registration record's keyed archive, and as the query of
// a sign-on reply. Beyond "no crash": a decoded message re-encodes without raising, and a query
// never yields a key that holds "&".
#include "connectors/palaver/app_communicate_data.h"
#include "connectors/palaver/app_register_info.h"
#include "connectors/palaver/pv_api.h"

#include "platform/foundation/data.h"
#include "platform/foundation/string.h"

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

void decodeAll(const std::shared_ptr<ns::Dictionary>& dictionary, const palaver::Bytes& file)
{
    auto data = palaver::AppCommunicateData::initWithPropertList(dictionary);
    data->setFileData(file);
    data->DataToReq();
    data->DataToResp();
    data->mediaInternalMessage();
    data->textMessage();
    data->authRequest();
    data->authResp();
    if (auto message = data->mediaMessage()) {
        palaver::AppCommunicateData again;
        again.MakeCommand(palaver::CommandMediaMessage);
        again.MakeMediaMessage(message);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    std::vector<uint8_t> input(bytes, bytes + size);
    auto data = ns::Data::create(input);
    if (auto root = ns::as<ns::Dictionary>(palaver::PalaverApiUtil::propertyListFromData(data))) {
        decodeAll(root, data);
        root->enumerateKeysAndObjects([&](const ns::Id&, const ns::Id& value, bool&) {
            if (auto entry = ns::as<ns::Dictionary>(value))
                decodeAll(entry, data);
        });
    }
    palaver::AppRegisterInfo::fromArchive(*data);
    std::string text(input.begin(), input.end());
    palaver::PVApi::parseURLParams(text)->enumerateKeysAndObjects([&](const ns::Id& key, const ns::Id&, bool&) {
        check(ns::describe(key).find('&') == std::string::npos);
    });
    return 0;
}
