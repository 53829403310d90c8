#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/SceneObject.h"
#include "engine/core/TypeRegistry.h"

namespace app {

// Turns the how-to pages of a popup: the page controls call ShowPage, which
// shows one page and hides the others.
class HowToPages : public engine::Component {
  public:
    std::vector<engine::Ref<engine::SceneObject>> pages;

    void ShowPage(int32_t index);

    static void Reflect(engine::TypeBuilder<HowToPages>& t);
};

}  // namespace app
