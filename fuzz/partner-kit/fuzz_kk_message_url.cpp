// A URL KK opens on the application, with whatever KK left on the large-data and message
// pasteboards: the input's first line is the URL, the rest the pasteboards' bytes. Reading it
// never crashes, a message read back converts to a share URL or is refused, and the interface
// hands it to a delegate (whose answers go nowhere: no KK is installed), never crashes.
#include "partner-kit/kk-messaging/kk_api.h"
#include "partner-kit/kk-messaging/kk_api_converter.h"
#include "partner-kit/kk-messaging/kk_pasteboard.h"

#include "platform/foundation/run_loop.h"
#include "platform/foundation/sandbox.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    static const bool ready = [] {
        auto root = std::filesystem::temp_directory_path() / ("fuzz-kk-url-" + std::to_string(::getpid()));
        ns::sandbox::setRoot(root.string());
        ns::sandbox::setDeviceDirectory((root / "device").string());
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
