/*
 * Declares a clock whose Tick gives the steady-time seconds since the previous call, capped at
 * 0.25.
 */
#pragma once

#include <chrono>

#include "engine/core/Clock.h"

namespace engine {

class RealClock : public Clock {
  public:
    RealClock();
    double Tick() override;
    ClockMode Mode() const override { return ClockMode::Real; }

  private:
    std::chrono::steady_clock::time_point last_;
    bool first_ = true;
};

}  // namespace engine
