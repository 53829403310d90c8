#pragma once

#include <string>

#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace app {

// Stands in for a screen that is not built yet: after `delay` seconds it
// loads the scene `next` (or stays when `next` is empty).
class SceneForward : public engine::Component {
  public:
    std::string next;
    float delay = 0;

    static void Reflect(engine::TypeBuilder<SceneForward>& t);

  protected:
    void Start() override;

  private:
    engine::Routine Forward();
};

}  // namespace app
