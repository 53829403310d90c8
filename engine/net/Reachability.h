#pragma once

#include "engine/core/Engine.h"
#include "engine/core/Service.h"

namespace engine {

enum class NetworkReachability {
    NotReachable,
    ReachableViaCarrierDataNetwork,
    ReachableViaLocalAreaNetwork
};

// Detect asks the system; the forced modes let tests and offline runs pick
// the answer.
enum class ReachabilityMode { Detect, ForceOnline, ForceOffline };

// Whether the device could reach the internet, as the system sees it: an
// interface that is up. It does not prove that a given host answers.
class Reachability : public Service {
  public:
    explicit Reachability(ReachabilityMode mode = ReachabilityMode::Detect) : mode_(mode) {}

    // In Detect mode: ReachableViaLocalAreaNetwork when a network interface
    // other than loopback is up and running, else NotReachable. ForceOnline
    // answers ReachableViaLocalAreaNetwork, ForceOffline NotReachable.
    NetworkReachability Status() const;
    void SetMode(ReachabilityMode mode) { mode_ = mode; }
    ReachabilityMode mode() const { return mode_; }

  private:
    ReachabilityMode mode_;
};

// The running engine's reachability service.
inline Reachability& reachability() {
    return Engine::Current().Require<Reachability>();
}

}  // namespace engine
