#pragma once

#include <chrono>

#include "engine/core/Clock.h"

namespace engine {

class RealClock : public Clock {
  public:
    RealClock();
    double Tick() override;
    ClockMode Mode() const override { return ClockMode::Real; }
    void Idled(double seconds) override { idled_ += seconds; }

  private:
    std::chrono::steady_clock::time_point last_;
    bool first_ = true;
    double idled_ = 0;  // slept on purpose since the last tick
};

}  // namespace engine
