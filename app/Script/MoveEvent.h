#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace app {

class AudioList;
class DataManager;

// The back button of a content scene: after the click it sets the data
// manager's Scene_num to 1 and returns to "Unit".
class MoveEvent : public engine::Component {
  public:
    engine::Ref<AudioList> audioList;
    engine::Ref<DataManager> DM;

    // `G` is the pressed button; it is not read.
    void Unit_back_Button(engine::SceneObject* G);

    static void Reflect(engine::TypeBuilder<MoveEvent>& t);

  protected:
    void Start() override;
};

}  // namespace app
