#pragma once

#include <memory>
#include <string>

#include "engine/core/Engine.h"
#include "engine/net/Reachability.h"
#include "engine/runtime/RuntimeOptions.h"

struct SDL_Window;

namespace engine {

// The reachability service's mode for a run's --online/--offline choice.
ReachabilityMode ReachabilityModeFor(ReachabilityOverride reachability);

class MemoryLogSink;
class Renderer;
class Storage;
class ScriptRunner;

// Assembles the engine and its services for one run of the app or a test:
// storage, preferences, network, screen, input and system calls.
class Runtime {
  public:
    // A run ready to load its first scene, or what stopped its start. That
    // has been logged already, as "the app cannot start: ..." (to standard
    // error, and to the log file once it is open), so the caller only ends.
    static Result<std::unique_ptr<Runtime>> Start(RuntimeOptions options);
    ~Runtime();

    Engine& engine() { return *engine_; }
    const RuntimeOptions& options() const { return options_; }
    const std::string& dataDir() const { return dataDir_; }
    const std::string& logFile() const { return logFile_; }
    // Where the packaged assets are (a folder or an archive), and what they hold.
    const std::string& assetsRoot() const { return assetsRoot_; }
    const AssetSource& assets() const { return *assets_; }

    // Loads the first scene and runs frames until quit, --frames or the
    // script's end; returns the process's exit code: 0, 1 when the engine
    // failed, 3 when a step of the script failed.
    int Run();

    // The runner of --script, or null.
    ScriptRunner* scriptRunner() const { return scriptRunner_; }

  private:
    explicit Runtime(RuntimeOptions options);
    // The steps of a start, in order; the first to fail ends it.
    Result<void> Assemble();
    // The data folder, the log file and the packaged assets' location.
    Result<void> ChooseFolders();
    // The log file, beside standard error.
    void OpenLogFile();
    // The data folder's files; makes the data folder.
    Result<void> AddStorage();
    Result<void> OpenAssets();
    // The renderer, input, controls, tweens and screen.
    Result<void> AddScreenAndInput();
    // System calls, preferences, permissions, dialogs, Java.
    Result<void> AddPlatformServices();
    // Reachability, the HTTP client, bundles.
    Result<void> AddNetwork();
    // Audio and video.
    void AddMedia();
    void AddScriptRunner();
    void PaceRealFrames();

    // The permission bridge, the dialogs and the Java interop of the desktop.
    void AddPermissionServices(Storage& storage, SDL_Window* window);

    RuntimeOptions options_;
    std::string dataDir_;
    std::string logFile_;
    std::string assetsRoot_;
    std::shared_ptr<const AssetSource> assets_;
    std::unique_ptr<Engine> engine_;
    Storage* storage_ = nullptr;
    Renderer* renderer_ = nullptr;
    ScriptRunner* scriptRunner_ = nullptr;
};

// Where the packaged assets are when no flag names them: POMLARO_ASSETS, else
// the installed layout beside the program (../share/APP/assets.zip, then
// ../share/APP/), else the build's assets folder.
std::string FindPackagedAssets(const std::string& appName);
// The font files of a folder of the packaged assets ("fonts/fallback"), in
// the order of their names.
std::vector<std::string> FallbackFonts(const AssetSource& assets, const std::string& folder);

}  // namespace engine
