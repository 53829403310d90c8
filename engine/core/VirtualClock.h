#pragma once

#include "engine/core/Clock.h"

namespace engine {

// Every frame lasts exactly one step.
class VirtualClock : public Clock {
  public:
    explicit VirtualClock(double step = 1.0 / 60.0) : step_(step) {}
    double Tick() override { return step_; }
    ClockMode Mode() const override { return ClockMode::Virtual; }
    double Step() const { return step_; }

  private:
    double step_;
};

}  // namespace engine
