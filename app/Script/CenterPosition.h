#pragma once

#include "engine/core/Component.h"
#include "engine/core/Math.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Camera.h"

namespace app {

// Re-places one object laid out for the 16:9 design view, once, when it
// starts: its position relative to the design view's top-left corner and its
// size grow or shrink with the view's width.
class CenterPosition : public engine::Component {
  public:
    // x, y: the design anchor minus the object's position; z: its own depth.
    engine::Vec3 orijinVec;
    // The top-left corner of the design view, in world units.
    const engine::Vec2 masterVec{-7.11f, 4.0f};
    engine::Ref<engine::Camera> cam;

    static void Reflect(engine::TypeBuilder<CenterPosition>& b);

  protected:
    void OnCreated() override;
    void Start() override;
};

}  // namespace app
