/*
 * Copies the data manager's mute flag to the mark at start and flips both on each press, with a
 * missing mark or data manager raising std::logic_error.
 */
#include "app/Script/MuteScript.h"

#include <stdexcept>

#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"

namespace app {

void MuteScript::Reflect(engine::TypeBuilder<MuteScript>& t) {
    t.Operation("SoundToggle", &MuteScript::SoundToggle);
}

void MuteScript::Start() {
    DM.Reset(screen::FindDataManager("MuteScript"));
    Mark().SetActive(RequireDataManager().isMute);
}

void MuteScript::SoundToggle() {
    DataManager& dm = RequireDataManager();
    const bool m = dm.isMute;
    // The mark comes first: if Mark throws, isMute keeps its old value. Starting from isMute
    // false, the mark is shown and the flag becomes true.
    Mark().SetActive(!m);
    dm.isMute = !m;
}

engine::SceneObject& MuteScript::Mark() const {
    engine::SceneObject* mark = object().GetChild(0);
    if (!mark) {
        throw std::logic_error("MuteScript on '" + object().name() +
                               "' needs a first child, the muted mark");
    }
    return *mark;
}

DataManager& MuteScript::RequireDataManager() const {
    if (DataManager* dm = DM.Get())
        return *dm;
    throw std::logic_error("MuteScript on '" + object().name() +
                           "': no active object \"DataManager\" with a DataManager");
}

}  // namespace app
