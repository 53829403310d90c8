/*
 * Takes the data manager at start and, once the back button's click has played out, resets the
 * scene number and loads the unit screen.
 */
#include "app/Script/MoveEvent.h"

#include "app/Script/AudioList.h"
#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"

namespace app {

void MoveEvent::Reflect(engine::TypeBuilder<MoveEvent>& t) {
    t.Field("audioList", &MoveEvent::audioList)
        .Operation("Unit_back_Button", &MoveEvent::Unit_back_Button);
}

void MoveEvent::Start() {
    DM = screen::FindDataManager("MoveEvent");
}

void MoveEvent::Unit_back_Button(engine::SceneObject*) {
    screen::PlayClickThen(*this, audioList.Get(), [this] {
        // Set before the scene change is requested; without a data manager the change still goes
        // ahead.
        if (DM)
            DM->Scene_num = 1;
        engine::Scenes().LoadScene("Unit");
    });
}

}  // namespace app
