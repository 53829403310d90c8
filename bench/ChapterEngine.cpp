/*
 * Prepares what a chapter video bench needs: a data folder with one video, an engine assembled by
 * hand, and a scene object that selects that video. The steps share the data folder path and run
 * in a fixed order. The folder comes first, because making it wipes whatever was there, then the
 * engine, which opens its storage and preferences inside it, and last the data manager, which
 * needs the engine's scenes.
 */
#include "ChapterEngine.h"

#include <filesystem>
#include <stdexcept>
#include <utility>

#include "app/AppSettings.h"
#include "app/Script/DataManager.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/core/Engine.h"
#include "engine/platform/Input.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/runtime/Runtime.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tween.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoComponents.h"
#include "engine/video/VideoService.h"

namespace bench {

namespace fs = std::filesystem;

std::unique_ptr<engine::Engine> MakeOffscreenEngine(const std::string& dataDir) {
    const auto assets = engine::AssetSource::Open(engine::FindPackagedAssets("pomlaro")).value();
    engine::Paths paths;
    paths.dataDir = dataDir;
    paths.stagingDir = dataDir + "/.staging";
    engine::EngineConfig config;
    config.clock = engine::ClockMode::Real;
    config.assets = assets;
    auto e = std::make_unique<engine::Engine>(config);
    auto storage = engine::Storage::Open(paths);
    if (!storage)
        throw std::runtime_error(storage.error().Text());
    e->AddService(std::move(storage).value());
    engine::RendererSettings rs;
    rs.target = engine::RenderTarget::Offscreen;
    rs.width = 1920;
    rs.height = 1080;
    rs.assets = assets;
    // The engine owns the renderer from here on; the plain pointer is kept because the UI system
    // below is built on it, so this must come first.
    auto* renderer = e->AddService(engine::Renderer::Create(rs).value());
    e->AddService(std::make_unique<engine::Input>());
    e->AddService(std::make_unique<engine::UiSystem>(renderer));
    e->AddService(std::make_unique<engine::Tween>());
    e->AddService(std::make_unique<engine::Screen>(1920, 1080));
    e->AddService(std::make_unique<engine::System>(engine::UrlOpening::RecordOnly));
    // The chapter screen keeps where each chapter was left, as in the app.
    auto prefs = engine::PreferenceStore::OpenOrRecover(dataDir + "/prefs.sqlite");
    if (!prefs)
        throw std::runtime_error(prefs.error().Text());
    e->AddService(std::move(prefs).value());
    e->AddService(std::make_unique<engine::AudioMixer>(engine::AudioDeviceKind::Sdl, assets));
    e->types().Add<engine::AudioSource>("AudioSource");
    engine::RegisterVideoComponents();
    e->AddService(std::make_unique<engine::VideoService>());
    e->AddService(std::make_unique<app::AppSettings>(app::AppSettings::Load(*assets)));
    return e;
}

void PlaceChapterFile(const std::string& dataDir, const std::string& file) {
    // Deletes everything under the path, including a prefs.sqlite from an earlier run, so never
    // call it while an engine is using the folder.
    fs::remove_all(dataDir);
    fs::create_directories(dataDir + "/05");
    // A link's relative target is resolved from the link's own folder, so a relative "a.mp4" would
    // be looked for in 05/ without the absolute path.
    fs::create_symlink(fs::absolute(file), dataDir + "/05/PL_03_05_Chapter_02.mp4");
}

void KeepDataManagerOnChapter(engine::Engine& e) {
    engine::SceneObject* kept = e.scenes().CreateObject("DataManager");
    auto* dm = kept->AddComponent<app::DataManager>();
    dm->SetEnabled(false);
    e.scenes().KeepAcrossLoads(kept);
    // These two numbers match the 05 folder and Chapter_02 name that PlaceChapterFile creates;
    // change them together.
    dm->Unit_num = 5;
    dm->Book_num = 2;
    dm->Mediastate = app::DataManager::_media::Media_chapter_3;
}

}  // namespace bench
