#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"
#include "engine/render/Camera.h"

namespace app {

// Letterboxes a camera to a target aspect, once, when it starts: bars above
// and below on screens narrower than the target, left and right on wider ones.
class CameraControllAspect : public engine::Component {
  public:
    float widthAspect = 16.0f;
    float heightAspect = 9.0f;
    engine::Ref<engine::Camera> camera;

    static void Reflect(engine::TypeBuilder<CameraControllAspect>& b);

  protected:
    void Start() override;
};

}  // namespace app
