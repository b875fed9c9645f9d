// palaver::AppCommunicateData: one exchange with the Palaver client as a dictionary of strings
// (and the thumbnail's bytes), plus the message's file data that travels beside it.
//
// For: turning a request or response into the dictionary the exchange pasteboard keeps under
// the sender's id, and a received dictionary back into an object.
// Rules:
//  - Every value written is a string ("%u"/"%d" for numbers) except "thumbData" (data). On
//    reading, a value of another type than the one written counts as absent: peer data is
//    untrusted.
//  - Lengths are UTF-16 units; a field over its limit makes an encoder answer false (it may
//    leave keys behind; the caller then writes nothing).
//  - A new object's result is 1; one made from a received dictionary starts at 0, and a
//    missing "returnFromApp" reads as set. Peers rely on both.
#pragma once

#include "connectors/palaver/pv_objects.h"

#include "platform/foundation/collections.h"

#include <cstdint>
#include <memory>

namespace palaver {

inline constexpr const char* PalaverSDKVersion = "1.2";

enum Command : uint32_t {
    CommandMediaMessage = 1010,
    CommandTextMessage = 1020,
    CommandAuthRequest = 1030,
    CommandShowMessageResponse = 1070,
    CommandGetMessageRequest = 2000,
    CommandSendMessageResponseOld = 2010,
    CommandSendMessageResponse = 2020,
    CommandAuthResponse = 2030,
};

namespace limits {
inline constexpr size_t text = 10240;
inline constexpr size_t title = 512;
inline constexpr size_t description = 1024;
inline constexpr size_t thumbnail = 32768;
inline constexpr size_t extInfo = 2048;
inline constexpr size_t url = 10240;
inline constexpr size_t fileData = 10485760;
inline constexpr size_t scope = 1024;
inline constexpr size_t state = 1024;
}

class AppCommunicateData final : public ns::Object {
public:
    AppCommunicateData() = default;
    // The receiving side's constructor; nil dictionary: an object with nothing set.
    static std::shared_ptr<AppCommunicateData> initWithPropertList(const std::shared_ptr<ns::Dictionary>& dictionary);

    std::string_view className() const override { return "AppCommunicateData"; }

    void initCommonField(uint32_t command);
    bool MakeCommand(uint32_t command)
    {
        initCommonField(command);
        return true;
    }

    bool ReqToData(const std::shared_ptr<BaseReq>& request);
    bool RespToData(const std::shared_ptr<BaseResp>& response);
    bool MakeTextMessage(const Text& text);
    bool MakeMediaMessage(const std::shared_ptr<PVMediaMessage>& message);
    bool MakeLinkObject(const std::shared_ptr<PVMediaObject>& object);
    bool MakeMediaInternalMessage(const std::shared_ptr<PVMediaInternalMessage>& message);
    bool MakeAuthRequest(const std::shared_ptr<SendAuthReq>& request);
    bool MakeAuthResp(const std::shared_ptr<SendAuthResp>& response);

    std::shared_ptr<BaseReq> DataToReq() const;
    std::shared_ptr<BaseResp> DataToResp() const;
    std::shared_ptr<PVMediaMessage> mediaMessage() const;
    std::shared_ptr<PVMediaInternalMessage> mediaInternalMessage() const;
    Text textMessage() const;
    std::shared_ptr<PVAuthInternal> authRequest() const;
    std::shared_ptr<SendAuthResp> authResp() const;

    const std::shared_ptr<ns::MutableDictionary>& propertList() const { return m_dictionary; }
    uint32_t command() const { return m_command; }
    const Bytes& fileData() const { return m_fileData; }
    void setFileData(Bytes data) { m_fileData = std::move(data); }
    const Text& conversationAccount() const { return m_account; }
    void setConversationAccount(Text account) { m_account = std::move(account); }
    bool returnFromApp() const { return m_returnFromApp; }
    void setReturnFromApp(bool value) { m_returnFromApp = value; }
    int result() const { return m_result; }
    void setResult(int value) { m_result = value; }
    int scene() const { return m_scene; }
    void setScene(int value) { m_scene = value; }

private:
    void put(std::string_view key, const Text& value);
    Text text(std::string_view key) const;
    Bytes bytes(std::string_view key) const;
    // What a media message and its internal form both carry, written and read under the same keys.
    template <class Message> void putHead(const Message& message);
    template <class Message> void readHead(Message& message) const;
    template <class Link> void putLink(const Link& link);
    template <class Link> bool readLink(Link& link) const;

    uint32_t m_command = 0;
    std::shared_ptr<ns::MutableDictionary> m_dictionary;
    Bytes m_fileData;
    Text m_account;
    bool m_returnFromApp = false;
    int m_result = 1;
    int m_scene = 0;
};

// UTF-16 units of UTF-8 text (what the limits count).
size_t utf16Length(std::string_view text);

} // namespace palaver
