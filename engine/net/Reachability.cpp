/*
 * Answers whether the network is reachable from a forced mode or from the flags of the local
 * interfaces; no packet is sent, so a positive answer does not promise that a server can be
 * reached.
 */
#include "engine/net/Reachability.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/Log.h"

namespace engine {

namespace {

struct IfAddrsDeleter {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

bool AnyInterfaceUp() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        Log::Current().Error(std::string("cannot list the network interfaces (getifaddrs): ") +
                             std::strerror(errno) + "; reporting the network as not reachable");
        return false;
    }
    // Owns the list, so the early return in the loop frees it too.
    std::unique_ptr<ifaddrs, IfAddrsDeleter> list(raw);
    constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
    for (const ifaddrs* a = list.get(); a; a = a->ifa_next) {
        // Both bits must be set: an interface that is up but not running does not count, nor does
        // loopback.
        if ((a->ifa_flags & kUp) == kUp && !(a->ifa_flags & IFF_LOOPBACK))
            return true;
    }
    return false;
}

}  // namespace

NetworkReachability Reachability::Status() const {
    switch (mode_) {
        case ReachabilityMode::ForceOnline:
            return NetworkReachability::ReachableViaLocalAreaNetwork;
        case ReachabilityMode::ForceOffline:
            return NetworkReachability::NotReachable;
        case ReachabilityMode::Detect:
            break;
    }
    return AnyInterfaceUp() ? NetworkReachability::ReachableViaLocalAreaNetwork
                            : NetworkReachability::NotReachable;
}

}  // namespace engine
