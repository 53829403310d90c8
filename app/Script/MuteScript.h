#pragma once

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/core/TypeRegistry.h"

namespace app {

class DataManager;

// The mute button: flips the data manager's isMute and shows its first
// child, the muted mark, exactly while the app is muted.
class MuteScript : public engine::Component {
  public:
    // Found when the screen starts: the active object "DataManager".
    engine::Ref<DataManager> DM;

    // Bound to the button. Plays no click.
    void SoundToggle();

    static void Reflect(engine::TypeBuilder<MuteScript>& t);

  protected:
    void Start() override;

  private:
    engine::SceneObject& Mark() const;
    DataManager& RequireDataManager() const;
};

}  // namespace app
