#include "engine/runtime/Runtime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "engine/anim/Animation.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/bundle/BundleService.h"
#include "engine/core/FramePacer.h"
#include "engine/net/HttpClient.h"
#include "engine/net/Reachability.h"
#include "engine/platform/Input.h"
#include "engine/platform/JavaInterop.h"
#include "engine/platform/LibraryLogs.h"
#include "engine/platform/NativeDialog.h"
#include "engine/platform/Permissions.h"
#include "engine/platform/PlatformFolders.h"
#include "engine/platform/Screen.h"
#include "engine/platform/System.h"
#include "engine/render/Renderer.h"
#include "engine/script/ScriptRunner.h"
#include "engine/storage/Paths.h"
#include "engine/storage/PreferenceStore.h"
#include "engine/storage/Storage.h"
#include "engine/tween/Tween.h"
#include "engine/ui/DrawnDialogs.h"
#include "engine/ui/UiComponents.h"
#include "engine/ui/UiSystem.h"
#include "engine/video/VideoComponents.h"
#include "engine/video/VideoService.h"

#ifndef POMLARO_DEFAULT_ASSETS_DIR
#define POMLARO_DEFAULT_ASSETS_DIR ""
#endif

namespace engine {

namespace fs = std::filesystem;

namespace {

// The scenes by build index; none without a build list. A list that is
// there but cannot be read fails the start.
Result<std::vector<std::string>> ReadBuildList(const AssetSource& assets) {
    const std::string name = "scenes/BuildList.json";
    if (!assets.Contains(name))
        return std::vector<std::string>{};
    const Result<std::string> text = assets.ReadText(name);
    if (!text)
        return text.error();
    auto j = nlohmann::json::parse(*text, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("scenes") || !j["scenes"].is_array()) {
        Log::Current().Error(assets.Locate(name) +
                             ": the build list must be {\"scenes\": [NAME, ...]}");
        return std::vector<std::string>{};
    }
    std::vector<std::string> out;
    for (auto& s : j["scenes"]) {
        if (s.is_string())
            out.push_back(s.get<std::string>());
    }
    return out;
}

// The installed layout beside the program, as an archive or a folder.
std::string InstalledAssets(const std::string& appName) {
    const Result<std::string> program = PlatformFolders::Program();
    if (!program)
        return {};
    const fs::path share = fs::path(*program) / ".." / "share" / appName;
    std::error_code ec;
    if (fs::is_regular_file(share / "assets.zip", ec))
        return fs::weakly_canonical(share / "assets.zip", ec).string();
    if (fs::is_regular_file(share / "scenes" / "BuildList.json", ec))
        return fs::weakly_canonical(share, ec).string();
    return {};
}

}  // namespace

ReachabilityMode ReachabilityModeFor(ReachabilityOverride o) {
    switch (o) {
        case ReachabilityOverride::Online:
            return ReachabilityMode::ForceOnline;
        case ReachabilityOverride::Offline:
            return ReachabilityMode::ForceOffline;
        case ReachabilityOverride::None:
            break;
    }
    return ReachabilityMode::Detect;
}

std::vector<std::string> FallbackFonts(const AssetSource& assets, const std::string& folder) {
    std::vector<std::string> fonts;
    for (std::string& name : assets.List(folder)) {
        const std::string extension = fs::path(name).extension().string();
        if (extension == ".ttf" || extension == ".otf")
            fonts.push_back(std::move(name));
    }
    // The numbers their names start with give the order.
    std::sort(fonts.begin(), fonts.end());
    return fonts;
}

std::string FindPackagedAssets(const std::string& appName) {
    if (const char* env = std::getenv("POMLARO_ASSETS"); env && *env)
        return env;
    if (std::string installed = InstalledAssets(appName); !installed.empty())
        return installed;
    return POMLARO_DEFAULT_ASSETS_DIR;
}

Runtime::Runtime(RuntimeOptions options) : options_(std::move(options)) {
    EngineConfig config;
    config.clock = options_.display == DisplayMode::Headless ? ClockMode::Virtual : ClockMode::Real;
    // In real time the loop sleeps while nothing is due; headless runs
    // count frames on the virtual clock and tick every one.
    config.idle = config.clock == ClockMode::Real ? IdleMode::SleepUntilDue : IdleMode::EveryFrame;
    config.fixedStep = options_.fixedStep;
    engine_ = std::make_unique<Engine>(config);
    // Standard error first, so that even a start without a data folder is
    // told there.
    if (options_.logToStderr)
        engine_->log().AddSink(std::make_shared<StderrLogSink>());
}

Result<std::unique_ptr<Runtime>> Runtime::Start(RuntimeOptions options) {
    std::unique_ptr<Runtime> runtime(new Runtime(std::move(options)));
    if (Result<void> assembled = runtime->Assemble(); !assembled) {
        runtime->engine_->log().Error("the app cannot start: " + assembled.error().Text());
        return assembled.error();
    }
    return runtime;
}

Result<void> Runtime::Assemble() {
    if (Result<void> chosen = ChooseFolders(); !chosen)
        return chosen;
    OpenLogFile();
    if (Result<void> added = AddStorage(); !added)
        return added;
    if (Result<void> opened = OpenAssets(); !opened)
        return opened;
    if (options_.onLogReady) {
        if (Result<void> ready = options_.onLogReady(*this); !ready)
            return ready;
    }
    engine_->log().Info("packaged assets: " + assets_->Describe());
    // What SDL and ALSA print of their own accord goes to the log at
    // debug level instead of straight to standard error.
    RouteLibraryLogs();
    if (Result<void> added = AddScreenAndInput(); !added)
        return added;
    if (Result<void> added = AddPlatformServices(); !added)
        return added;
    if (Result<void> added = AddNetwork(); !added)
        return added;
    AddMedia();
    AddScriptRunner();
    PaceRealFrames();
    return Ok();
}

Result<void> Runtime::ChooseFolders() {
    const bool dataDirGiven = !options_.dataDir.empty();
    if (dataDirGiven) {
        dataDir_ = options_.dataDir;
    } else {
        Result<std::string> data = PlatformFolders::Data(options_.appName);
        if (!data)
            return data.error();
        dataDir_ = std::move(data).value();
    }
    // A run given its data folder keeps everything there; otherwise the log
    // is state, apart from the data.
    if (!options_.logFile.empty()) {
        logFile_ = options_.logFile;
    } else if (dataDirGiven) {
        logFile_ = dataDir_ + "/pomlaro.log";
    } else {
        Result<std::string> state = PlatformFolders::State(options_.appName);
        if (!state)
            return state.error();
        logFile_ = std::move(state).value() + "/pomlaro.log";
    }
    assetsRoot_ =
        options_.assetsRoot.empty() ? FindPackagedAssets(options_.appName) : options_.assetsRoot;
    return Ok();
}

void Runtime::OpenLogFile() {
    Log& log = engine_->log();
    std::error_code ec;
    if (const fs::path folder = fs::path(logFile_).parent_path(); !folder.empty())
        fs::create_directories(folder, ec);
    auto fileSink = std::make_shared<FileLogSink>(
        logFile_, options_.logMaxBytes > 0 ? LogRotation::KeepOneOld : LogRotation::None,
        options_.logMaxBytes);
    if (fileSink->IsOpen()) {
        log.AddSink(fileSink);
    } else {
        log.Error("cannot open the log file " + logFile_);
    }
}

Result<void> Runtime::AddStorage() {
    Paths paths;
    paths.dataDir = dataDir_;
    paths.stagingDir = dataDir_ + "/.staging";
    Result<std::unique_ptr<Storage>> opened = Storage::Open(paths);
    if (!opened)
        return opened.error();
    storage_ = engine_->AddService(std::move(opened).value());
    return Ok();
}

Result<void> Runtime::OpenAssets() {
    if (assetsRoot_.empty())
        return Error{ErrorKind::NotFound,
                     "no packaged assets: give --assets-dir or POMLARO_ASSETS"};
    Result<std::shared_ptr<const AssetSource>> opened = AssetSource::Open(assetsRoot_);
    if (!opened)
        return opened.error();
    assets_ = std::move(opened).value();
    Result<std::vector<std::string>> buildList = ReadBuildList(*assets_);
    if (!buildList)
        return buildList.error();
    engine_->UseAssets(assets_, std::move(buildList).value());
    return Ok();
}

Result<void> Runtime::AddScreenAndInput() {
    // The renderer pumps the window's events, so it comes before the input
    // that turns them into this frame's keys and pointer.
    RegisterUiComponents();
    RegisterAnimationComponents();
    RendererSettings rs;
    rs.target =
        options_.display == DisplayMode::Headless ? RenderTarget::Offscreen : RenderTarget::Window;
    rs.width = options_.screenWidth;
    rs.height = options_.screenHeight;
    rs.title = options_.appName;
    rs.assets = assets_;
    rs.fallbackFonts = FallbackFonts(*assets_, "fonts/fallback");
    Result<std::unique_ptr<Renderer>> renderer = Renderer::Create(rs);
    if (!renderer)
        return renderer.error();
    renderer_ = engine_->AddService(std::move(renderer).value());
    engine_->AddService(std::make_unique<Input>());
    // After the input: controls take this frame's pointer.
    engine_->AddService(std::make_unique<UiSystem>(renderer_));
    engine_->AddService(std::make_unique<Tween>());
    engine_->AddService(std::make_unique<Screen>(options_.screenWidth, options_.screenHeight));
    return Ok();
}

Result<void> Runtime::AddPlatformServices() {
    engine_->AddService(std::make_unique<System>(
        options_.display == DisplayMode::Headless ? UrlOpening::RecordOnly : UrlOpening::System));
    // A damaged store or a full disk must not stop the app: the store is
    // made afresh or read only, and says so in the log.
    Result<std::unique_ptr<PreferenceStore>> prefs =
        PreferenceStore::OpenOrRecover(dataDir_ + "/prefs.sqlite");
    // Not even an empty store can be read there: the start fails with why.
    if (!prefs)
        return prefs.error();
    engine_->AddService(std::move(prefs).value());
    AddPermissionServices(*storage_, renderer_->window());
    return Ok();
}

Result<void> Runtime::AddNetwork() {
    engine_->AddService(std::make_unique<Reachability>(ReachabilityModeFor(options_.reachability)));
    HttpSettings http;
    // A folder of its own, so its clean-up at start never meets the storage's.
    http.stagingDir = storage_->paths().stagingDir + "/http";
    // Outside the staging folder, which is emptied at start: these stay.
    http.partialDir = dataDir_ + "/.partial";
    Result<std::unique_ptr<HttpClient>> client = HttpClient::Create(http);
    // Without HTTP the app cannot start.
    if (!client)
        return client.error();
    engine_->AddService(std::move(client).value());
    // After the HTTP client: bundle requests go on from its reports.
    engine_->AddService(std::make_unique<BundleService>());
    return Ok();
}

void Runtime::AddMedia() {
    // Headless runs and tests mix on the null device at the engine clock's
    // pace; a window gets the SDL device, or the null one if it cannot open.
    engine_->AddService(std::make_unique<AudioMixer>(
        options_.display == DisplayMode::Headless ? AudioDeviceKind::Null : AudioDeviceKind::Sdl,
        assets_));
    engine_->types().Add<AudioSource>("AudioSource");
    engine_->types().AllowInContent("AudioSource");
    RegisterVideoComponents();
    engine_->AddService(std::make_unique<VideoService>());
}

void Runtime::AddScriptRunner() {
    if (!options_.script)
        return;
    // Last, so that it sees each frame whole; what it presses reaches the
    // input in the next frame.
    ScriptSettings settings;
    settings.screenshotDir = options_.scriptOut;
    scriptRunner_ = engine_->AddService(std::make_unique<ScriptRunner>(*options_.script, settings));
    // An app that ends the process ends it with the script's verdict.
    engine_->Require<System>().SetProcessExit([runner = scriptRunner_](int code) {
        const int exitCode = runner->ProcessEnding(code);
        std::fflush(nullptr);
        std::_Exit(exitCode);
    });
}

void Runtime::PaceRealFrames() {
    if (engine_->config().clock != ClockMode::Real)
        return;
    // Without a display to wait for, frames are paced to 60 per second.
    auto pacer = std::make_shared<FramePacer>(FramePacer::OnWake(engine_->wakeSignal()));
    engine_->SetFramePacer([pacer] { pacer->Pace(); });
}

void Runtime::AddPermissionServices(Storage& storage, SDL_Window* window) {
    DesktopPermissionSettings permissions;
    permissions.mode = options_.permissions;
    permissions.answers = options_.permissionAnswers;
    permissions.stateFile = dataDir_ + "/permissions.json";
    permissions.storage = &storage;
    permissions.appName = options_.appName;
    permissions.knownPermissions = options_.knownPermissions;
    engine_->AddService(std::make_unique<DesktopPermissionBridge>(std::move(permissions)));
    // A window shows message boxes, and draws a dialog itself when the
    // system has none to show.
    if (window) {
        engine_->AddService(
            std::make_unique<MessageBoxDialogs>(window, std::make_unique<DrawnDialogs>()));
    } else {
        engine_->AddService(std::make_unique<DrawnDialogs>());
    }
    // The desktop has no Java: the interop's calls fail, saying so.
    engine_->AddService(std::make_unique<NoJavaRuntime>());
}

Runtime::~Runtime() {
    engine_.reset();
}

int Runtime::Run() {
    Engine& e = *engine_;
    bool loaded = false;
    if (!options_.firstScene.empty()) {
        loaded = e.scenes().LoadSceneNow(options_.firstScene);
    } else if (!e.scenes().BuildList().empty()) {
        loaded = e.scenes().LoadSceneNow(e.scenes().BuildList().front());
    } else {
        Engine::ReportFailure("the build list is empty: " +
                              assets_->Locate("scenes/BuildList.json"));
    }
    if (!loaded)
        return 1;
    try {
        e.Run(options_.frames);
    } catch (const std::exception& ex) {
        // Hooks and routines report their own failures; this one left the
        // frame loop (a service, the loop itself), so the run ends here.
        Engine::ReportFailure(std::string("the frame loop stopped: ") + ex.what());
        return 1;
    }
    if (scriptRunner_) {
        scriptRunner_->RunEnded(e.QuitRequested() ? RunEnd::Quit : RunEnd::FrameLimit);
        if (scriptRunner_->outcome() == ScriptRunner::Outcome::Failed)
            return ScriptRunner::kStepFailedExitCode;
    }
    if (!options_.screenshot.empty()) {
        try {
            const Result<FrameImage> frame = e.Require<Renderer>().CaptureFrame();
            const Result<void> saved =
                frame ? frame->SavePng(options_.screenshot) : Result<void>(frame.error());
            if (saved)
                e.log().Info("screenshot saved to " + options_.screenshot);
            else
                Engine::ReportFailure("screenshot failed: " + saved.error().Text());
        } catch (const std::exception& ex) {
            Engine::ReportFailure(std::string("screenshot failed: ") + ex.what());
        }
    }
    return e.FailureCount() == 0 ? 0 : 1;
}

}  // namespace engine
