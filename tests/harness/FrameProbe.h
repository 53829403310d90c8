#pragma once

#include <functional>
#include <utility>

#include "engine/core/Service.h"

namespace engine::test {

// Runs a check in every frame after the routines, before drawing and before
// the frame's end.
class FrameProbe : public engine::Service {
  public:
    explicit FrameProbe(std::function<void()> check) : check_(std::move(check)) {}
    void AfterUpdate() override { check_(); }

  private:
    std::function<void()> check_;
};

}  // namespace engine::test
