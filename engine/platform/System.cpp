/*
 * Passes requests on to the operating system or the engine, recording or logging them first, so a
 * URL that fails to open still appears in OpenedUrls.
 */
#include "engine/platform/System.h"

#include <SDL.h>

#include <cstdlib>
#include <stdexcept>

#include "engine/core/Engine.h"

namespace engine {

// Unwinds the caller when a test's replaced exit returns: a controlled unwinding, not a failure.
struct ProcessExitRequested : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void System::OpenURL(const std::string& url) {
    opened_.push_back(url);
    Log::Current().Info("Open URL: " + url);
    if (urls_ == UrlOpening::System && SDL_OpenURL(url.c_str()) != 0) {
        Log::Current().Error("cannot open URL " + url + ": " + SDL_GetError());
    }
}

void System::Quit() {
    ++quits_;
    Log::Current().Info("Quit requested");
    // With no engine running, the request is only counted and logged.
    if (auto* e = Engine::TryCurrent())
        e->Quit();
}

void System::ExitProcess(int code) {
    Log::Current().Info("Ending the process");
    if (exit_) {
        exit_(code);
        throw ProcessExitRequested("process exit " + std::to_string(code));
    }
    // Skips static destructors and atexit handlers.
    std::_Exit(code);
}

void System::CollectMemory() {
    ++collects_;
    // Hooks run in the order added; one must not add another, which could invalidate this loop's
    // iterators.
    for (auto& hook : trimHooks_)
        hook();
}

System& system() {
    return Engine::Current().Require<System>();
}

}  // namespace engine
