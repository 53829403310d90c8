#pragma once

#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/TypeRegistry.h"

namespace engine {

// One key of a track: the value at `time` seconds from the animation's start.
template <class T>
struct AnimationKey {
    float time = 0;
    T value{};
};

// The keys of one animated property, in rising time (equal times allowed: the
// value jumps there). A scene file gives it as
// [{"time": SECONDS, "value": VALUE}, ...]; keys out of order fail the load.
template <class T>
struct AnimationTrack {
    std::vector<AnimationKey<T>> keys;

    bool empty() const { return keys.empty(); }
    // Linear between keys; the first value before the first key, the last
    // after the last one. Needs a key.
    T Sample(double t) const;
    float Length() const { return keys.empty() ? 0.0f : keys.back().time; }
};

// A short animation of its own object on the engine clock: local position,
// local scale and colour alpha, each a track of keyframes. It plays from its
// start when the object becomes active (with `playOnEnable`, the default) or
// when Play is called, sets the pose of every frame while it runs, and stops
// on its last key's pose. A track without keys leaves its property alone.
// Alpha goes to the colour of every Image, RawImage, Text and WorldPicture on
// the same object.
class Animation : public Component {
  public:
    enum class StartMode { OnShown, ByCall };

    AnimationTrack<Vec3> position;
    AnimationTrack<Vec3> scale;
    AnimationTrack<float> alpha;
    StartMode start = StartMode::OnShown;

    // From the first key, at the current frame's time; the first pose is set at once.
    void Play();
    // Leaves the pose where it is.
    void Stop() { playing_ = false; }
    bool isPlaying() const { return playing_; }
    // Seconds from the start to the last key of any track.
    float Length() const;
    // Sets the pose at `t` seconds from the start.
    void Sample(double t);

    static void Reflect(TypeBuilder<Animation>& t);

  protected:
    void OnShown() override;
    void Update() override;
    UpdateNeed FramesNeeded() const override {
        return playing_ ? UpdateNeed::EveryFrame : UpdateNeed::WhenFramesRun;
    }

  private:
    void SetAlpha(float a);

    double startTime_ = 0;
    bool playing_ = false;
};

// Registers the animation component and its enumeration with the type
// registry. Safe to call more than once.
void RegisterAnimationComponents();

}  // namespace engine
