// reachability_watch SETUP: prints the flags of the network in general and of 127.0.0.1, runs
// the shell command SETUP, then prints every report the general target's watch delivers until
// it reads reachable (at most ten seconds; no wait when it was reachable from the start), and
// the flags once more. Run it under `unshare -rn`.
#include "platform/foundation/run_loop.h"
#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void printFlags(const char* label, const net::NetworkReachability& general, const net::NetworkReachability& loopback)
{
    std::printf("%s general=%x loopback=%x\n", label, general.flags().value_or(0xffffffff), loopback.flags().value_or(0xffffffff));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: reachability_watch SETUP-COMMAND\n");
        return 2;
    }
    ns::RunLoop::setMainThread();
    auto loop = ns::RunLoop::main();
    in_addr loopbackAddress {};
    ::inet_aton("127.0.0.1", &loopbackAddress);
    auto general = net::NetworkReachability::createWithAddress(in_addr { INADDR_ANY });
    auto loopback = net::NetworkReachability::createWithAddress(loopbackAddress);
    printFlags("initial", *general, *loopback);
    bool reachableAlready = general->flags().value_or(0) & net::ReachabilityFlagsReachable;

    std::vector<net::ReachabilityFlags> reports;
    general->setCallback([&](net::ReachabilityFlags flags) { reports.push_back(flags); });
    if (!general->scheduleWithRunLoop(loop, ns::RunLoopCommonModes)) {
        std::printf("schedule failed\n");
        return 1;
    }
    int setup = std::system(argv[1]);
    std::printf("setup=%d\n", setup);
    std::fflush(stdout);
    if (setup == 0 && !reachableAlready)
        loop->runUntil([&] { return !reports.empty() && (reports.back() & net::ReachabilityFlagsReachable); }, 10);
    for (auto flags : reports)
        std::printf("report=%x\n", flags);
    printFlags("final", *general, *loopback);
    return 0;
}
