// A URL KK opens on the application, with whatever KK left on the large-data and message
// pasteboards: the input's first line is the URL, the rest the pasteboards' bytes. Reading it
// never crashes, a message read back converts to a share URL or is refused, and the interface
// hands it to a delegate (whose answers go nowhere: no KK is installed), never crashes.
#include "fuzz/fuzz_sandbox.h"
#include "partner-kit/kk-messaging/kk_api.h"
#include "partner-kit/kk-messaging/kk_api_converter.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/run_loop.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool ready = [] {
        static const fuzz_support::Sandbox sandbox("fuzz-kk-url");
        ns::RunLoop::setMainThread();
        // The log would fill the disk; standard output is enough to keep the lines checked.
        std::freopen("/dev/null", "w", stdout);
        return true;
    }();
    (void)ready;
    std::string input(reinterpret_cast<const char*>(bytes), size);
    size_t line = input.find('\n');
    std::string urlText = input.substr(0, line);
    auto payload = ns::Data::withString(line == std::string::npos ? std::string_view() : std::string_view(input).substr(line + 1));
    for (auto name : { kk::KKLargeDataPasteboardName, kk::KKMessagePasteboardName })
        ui::Pasteboard::pasteboardWithName(name, true)->setData(payload, name);
    auto url = ns::URL::URLWithString(urlText);
    for (const auto& message : { kk::KKApiMessageUtil::messageWithURL(url), kk::KKApiMessageAndUrlConverter::messageWithUrlUsedClipboard(url) })
        if (message)
            kk::KKApiMessageUtil::URLWithMessage(message);
    static const auto delegate = std::make_shared<kk::KKApiDelegate>();
    kk::KKApiInterface::handleOpenURL(url, delegate);
    return 0;
}
