/*
 * Fills the engine's global type registry with the app's component classes and with the values of
 * the enums listed beside them, each under a text name. The whole list runs in one call, without
 * branches and without state of its own. The names are string literals, separate from the C++
 * identifiers: renaming a class leaves its registered name as it was, while changing a literal
 * changes the name that scene files have to use. A new component needs its own line here.
 */
#include "app/AppComponents.h"

#include "app/CameraControllAspect.h"
#include "app/CenterPosition_Scale.h"
#include "app/Permission/Scripts/HowToPages.h"
#include "app/Permission/Scripts/PermissionItem.h"
#include "app/Permission/Scripts/PermissionScale.h"
#include "app/Permission/Scripts/RequestPermission.h"
#include "app/SceneForward.h"
#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "app/Script/CenterPosition.h"
#include "app/Script/DataManager.h"
#include "app/Script/FuntionVowel.h"
#include "app/Script/InitMedia.h"
#include "app/Script/Init_Intro.h"
#include "app/Script/Init_Main.h"
#include "app/Script/Init_Unit.h"
#include "app/Script/LoadBundle.h"
#include "app/Script/MoveEvent.h"
#include "app/Script/MuteScript.h"
#include "app/Script/Popup_supervision.h"
#include "app/video/MoviePlayerCtrl.h"
#include "engine/core/TypeRegistry.h"

namespace app {

void RegisterAppComponents() {
    // Held by reference, so the entries go into the shared registry and not into a local copy.
    auto& r = engine::TypeRegistry::Global();
    r.Add<SceneForward>("SceneForward");
    r.Add<AudioList>("AudioList");
    r.Add<AudioManager>("AudioManager");
    r.Add<CameraControllAspect>("CameraControllAspect");
    r.Add<PermissionScale>("PermissionScale");
    r.Add<CenterPosition_Scale>("CenterPosition_Scale");
    r.Add<CenterPosition>("CenterPosition");
    // Enum values are paired with their texts one by one, so an enumerator added to _media has no
    // text until it gets a pair here.
    r.AddEnum<DataManager::_media>({{"Media_chapter_1", DataManager::_media::Media_chapter_1},
                                    {"Media_chapter_2", DataManager::_media::Media_chapter_2},
                                    {"Media_chapter_3", DataManager::_media::Media_chapter_3}});
    r.Add<DataManager>("DataManager");
    r.Add<Init_Intro>("Init_Intro");
    r.Add<Init_Main>("Init_Main");
    r.Add<Init_Unit>("Init_Unit");
    r.Add<InitMedia>("InitMedia");
    r.Add<MoveEvent>("MoveEvent");
    r.Add<MuteScript>("MuteScript");
    r.Add<MoviePlayerCtrl>("MoviePlayerCtrl");
    r.Add<LoadBundle>("LoadBundle");
    r.Add<Popup_supervision>("Popup_supervision");
    using Kind = FuntionVowel::state;
    r.AddEnum<Kind>({{"Version_Popup", Kind::Version_Popup},
                     {"Back_Popup", Kind::Back_Popup},
                     {"DownLoad_Popup", Kind::DownLoad_Popup},
                     {"delete_Popup", Kind::delete_Popup},
                     {"ontheanvil_Popup", Kind::ontheanvil_Popup},
                     {"RePlay_Popup", Kind::RePlay_Popup},
                     {"Ani_Popup", Kind::Ani_Popup},
                     {"Ebook_Popup", Kind::Ebook_Popup}});
    r.Add<FuntionVowel>("FuntionVowel");
    // RequestPermission uses the number behind a PermissionType as an index into its icon list, so
    // the enum's own order matters there; the order of these pairs does not.
    r.AddEnum<PermissionType>({{"Write", PermissionType::Write},
                               {"Camera", PermissionType::Camera},
                               {"Location", PermissionType::Location},
                               {"Mic", PermissionType::Mic},
                               {"Bluetooth", PermissionType::Bluetooth}});
    r.AddEnum<PermissionAskType>(
        {{"Unlimite", PermissionAskType::Unlimite}, {"OneMoreAsk", PermissionAskType::OneMoreAsk}});
    r.Add<PermissionItem>("PermissionItem");
    r.Add<HowToPages>("HowToPages");
    r.Add<RequestPermission>("RequestPermission");
}

}  // namespace app
