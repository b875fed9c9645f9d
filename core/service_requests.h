// The requests the model and its converters make of the service client. The client installs
// itself here when it starts; until then (and in tests that install a recording stand-in)
// the calls go to whatever is installed, and nowhere when nothing is.
// Not for: anything the screens ask of the client; they call the client directly.
#pragma once

#include <memory>

namespace ns {
class String;
}

namespace core {

class ServiceRequests {
public:
    virtual ~ServiceRequests() = default;

    // Asks the service for the status of one courier number of an order ("query.exnum").
    virtual void RequestQueryExpress(const std::shared_ptr<ns::String>& orderID, const std::shared_ptr<ns::String>& exid,
        const std::shared_ptr<ns::String>& exnum) = 0;

    // nil uninstalls. Safe from any thread.
    static void install(std::shared_ptr<ServiceRequests> requests);
    // The installed client, or nil.
    static std::shared_ptr<ServiceRequests> installed();
};

} // namespace core
