#pragma once

#include "engine/core/Clock.h"

namespace engine {

// Every frame lasts exactly one step, except one that follows an idle
// sleep: it lasts as long as the sleep, at least one step.
class VirtualClock : public Clock {
  public:
    explicit VirtualClock(double step = 1.0 / 60.0) : step_(step) {}
    double Tick() override {
        const double dt = idled_ > step_ ? idled_ : step_;
        idled_ = 0;
        return dt;
    }
    ClockMode Mode() const override { return ClockMode::Virtual; }
    void Idled(double seconds) override { idled_ += seconds; }
    double Step() const { return step_; }

  private:
    double step_;
    double idled_ = 0;
};

}  // namespace engine
