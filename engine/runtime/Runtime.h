#pragma once

#include <memory>

#include "engine/core/Engine.h"
#include "engine/net/Reachability.h"
#include "engine/runtime/RuntimeOptions.h"

struct SDL_Window;

namespace engine {

// The reachability service's mode for a run's --online/--offline choice.
ReachabilityMode ReachabilityModeFor(ReachabilityOverride reachability);

class MemoryLogSink;
class Storage;
class ScriptRunner;

// Assembles the engine and its services for one run of the app or a test:
// storage, preferences, network, screen, input and system calls.
class Runtime {
  public:
    explicit Runtime(RuntimeOptions options);
    ~Runtime();

    Engine& engine() { return *engine_; }
    const RuntimeOptions& options() const { return options_; }
    const std::string& dataDir() const { return dataDir_; }
    const std::string& assetsRoot() const { return assetsRoot_; }

    // Loads the first scene and runs frames until quit, --frames or the
    // script's end; returns the process's exit code: 0, 1 when the engine
    // failed, 3 when a step of the script failed.
    int Run();

    // The runner of --script, or null.
    ScriptRunner* scriptRunner() const { return scriptRunner_; }

  private:
    // The permission bridge, the dialogs and the Java interop of the desktop.
    void AddPermissionServices(Storage& storage, SDL_Window* window);

    RuntimeOptions options_;
    std::string dataDir_;
    std::string assetsRoot_;
    std::unique_ptr<Engine> engine_;
    ScriptRunner* scriptRunner_ = nullptr;
};

// The packaged assets of the build, unless POMLARO_ASSETS names others.
std::string DefaultAssetsRoot();
// The font files of a folder, in the order of their names.
std::vector<std::string> FallbackFonts(const std::string& folder);

}  // namespace engine
