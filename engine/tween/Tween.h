#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/Service.h"

namespace engine {

class SceneObject;

using TweenId = int64_t;

// Moves objects' local positions over time on the engine clock, with
// linear easing, once per frame after the routines. A tween of a
// destroyed object ends quietly.
class Tween : public Service {
  public:
    // Moves the object's local y from where it is now to `targetY` in
    // `seconds` (at once when not positive); `onComplete` runs when it
    // arrives. Returns the tween's id, never 0.
    TweenId MoveLocalY(SceneObject& object, float targetY, float seconds,
                       std::function<void()> onComplete = {});
    // Stops the object's tween with this id where it is, without its
    // completion. An unknown id, or one of another object, does nothing.
    void Cancel(SceneObject& object, TweenId id);
    bool IsRunning(TweenId id) const;
    size_t RunningCount() const { return tweens_.size(); }

    void AfterUpdate() override;
    double SecondsUntilDue() const override { return tweens_.empty() ? kNothingDue : 0.0; }

  private:
    struct Item {
        TweenId id;
        Ref<SceneObject> object;
        float fromY;
        float toY;
        double start;
        double duration;
        std::function<void()> onComplete;
    };
    void Apply(Item& item, double now, bool& done);

    // Seconds of rounding that the summed frame clock may fall short by.
    static constexpr double kClockSlack = 1e-9;

    std::vector<Item> tweens_;
    std::vector<Item> arrived_;  // their completions run after the sweep
    TweenId nextId_ = 1;
};

// The current engine's tween service.
Tween& tween();

}  // namespace engine
