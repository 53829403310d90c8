/*
 * Loads the current unit's bundle from the device and places its template in the scene, with
 * progress shown on a temporary canvas meanwhile. Start finds the data manager and launches
 * Loading, which builds the location and asset name, waits for the bundle and then the asset, and
 * passes the result to Place. Success hides the temporary camera and canvas; every handled error
 * goes through Failed, which leaves them up with the failure text.
 */
#include "app/Script/LoadBundle.h"

#include <cmath>
#include <exception>

#include "app/ScreenFitChecks.h"
#include "app/Script/DataManager.h"
#include "app/Script/ScreenCommon.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleService.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/net/FileUrl.h"
#include "engine/storage/Storage.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace app {

void LoadBundle::Reflect(engine::TypeBuilder<LoadBundle>& t) {
    t.Field("tempcamera", &LoadBundle::tempcamera)
        .Field("TempCanvas", &LoadBundle::TempCanvas)
        .Field("EBVar", &LoadBundle::EBVar)
        .Field("SDVar", &LoadBundle::SDVar)
        .Field("ProgressView", &LoadBundle::ProgressView)
        .Field("FailureText", &LoadBundle::FailureText);
}

std::string LoadBundle::BundleLocation(const std::string& dataDir, int unit, int sceneNum) {
    if (sceneNum != 1)
        return "";
    const std::string u = screen::TwoDigits(unit);
    // "file:///" and then the path, as the unit's bundle has always been
    // named; the request reads the slash too many as one.
    return engine::FileUrl("/" + dataDir + "/" + u + "/TS_01_" + u + "_unit.bundle");
}

std::string LoadBundle::AssetName(int unit, int sceneNum) {
    if (sceneNum != 1)
        return "";
    return "TS_01_" + screen::TwoDigits(unit) + "_unit";
}

void LoadBundle::ShowProgress(float progress, engine::ProgressBar* bar, engine::Slider* slider) {
    if (slider)
        slider->SetValue(progress);
    // Rounds down to a whole percent: 0.456 becomes 45, and 100 appears only once progress reaches
    // 1.
    if (bar)
        bar->ChangeValue(static_cast<int>(std::floor(progress * 100.0f)));
}

void LoadBundle::Start() {
    DM = screen::FindDataManager("LoadBundle");
    StartRoutine("Loading", Loading());
}

engine::Routine LoadBundle::Loading() {
    // Without a data manager both numbers are 0, so the location comes back empty and the routine
    // ends in Failed before any request is made.
    const int unit = DM ? DM->Unit_num : 0;
    const int sceneNum = DM ? DM->Scene_num : 0;
    const std::string location = BundleLocation(engine::storage().paths().dataDir, unit, sceneNum);
    const std::string assetName = AssetName(unit, sceneNum);
    engine::log::Info(location + " : " + assetName);
    if (location.empty()) {
        Failed(location,
               "Scene_num is " + std::to_string(sceneNum) + ", not 1, so no unit bundle is named");
        co_return;
    }

    auto request = engine::FetchBundle(location);
    while (!request->isDone()) {
        ShowProgress(request->progress(), EBVar.Get(), SDVar.Get());
        engine::log::Info(FloatText(request->progress()));
        co_await engine::WaitEndOfFrame{};
    }
    co_await request;
    // The bundle and the error text are taken out, and the asset load is started, before Release;
    // nothing below reads the request again.
    std::shared_ptr<engine::AssetBundle> bundle = request->assetBundle();
    const std::string error = request->error() ? request->error()->Text() : std::string();
    std::shared_ptr<engine::AssetLoad> load;
    if (bundle)
        load = bundle->StartAssetLoad(assetName, engine::bundle::AssetKind::Template);
    request->Release();
    if (!bundle) {
        Failed(location, error);
        co_return;
    }
    co_await load;

    const std::optional<std::string> placeError = Place(*load);
    // The placed copy keeps what it uses.
    bundle->Unload();
    // Checked only after Unload, so the bundle is unloaded whether or not placing worked.
    if (placeError) {
        Failed(location, *placeError);
        co_return;
    }
    screen::Show(tempcamera.Get(), false);
    screen::Show(TempCanvas.Get(), false);
}

std::optional<std::string> LoadBundle::Place(const engine::AssetLoad& load) {
    // The cast gives null both when no asset came and when it is of another type; the load's own
    // error is preferred as the reason, if it has one.
    AsestBundle = std::dynamic_pointer_cast<engine::ObjectTemplate>(load.asset());
    if (!AsestBundle)
        return load.error() ? load.error()->Text() : "the asset is not a template";
    // Placing can fail by a returned error or by an exception. Both become text here, so Loading
    // has one result to check and still reaches its Unload.
    try {
        if (const auto placed = engine::PlaceTemplate(*AsestBundle); !placed)
            return placed.error().Text();
    } catch (const std::exception& e) {
        // A component's own hook that failed while the copy woke.
        return e.what();
    }
    return std::nullopt;
}

void LoadBundle::Failed(const std::string& location, const std::string& why) {
    engine::log::Error("LoadBundle: the unit bundle at \"" + location +
                       "\" was not placed: " + why);
    // The temporary canvas stays, with the message where the progress was.
    if (engine::SceneObject* view = ProgressView.Get()) {
        view->SetActive(false);
    } else {
        // Without a ProgressView, the bar and the slider are hidden one by one, each only if the
        // scene has it.
        if (auto* bar = EBVar.Get())
            bar->object().SetActive(false);
        if (auto* slider = SDVar.Get())
            slider->object().SetActive(false);
    }
    if (auto* text = FailureText.Get())
        text->object().SetActive(true);
}

}  // namespace app
