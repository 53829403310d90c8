// The scene loader with every type of the app registered: any scene text
// gives a scene or an error, never a crash or a leak.
#include <cstdint>
#include <memory>
#include <string>

#include "app/AppComponents.h"
#include "engine/core/Engine.h"
#include "engine/core/SceneLoader.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/UiComponents.h"
#include "engine/video/VideoComponents.h"

namespace {

const engine::TypeRegistry& Registry() {
    static const bool registered = [] {
        engine::RegisterUiComponents();
        engine::RegisterVideoComponents();
        app::RegisterAppComponents();
        return true;
    }();
    (void)registered;
    return engine::TypeRegistry::Global();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Components are made as in a run, with an engine current; its log goes
    // nowhere.
    static engine::Engine engine{engine::EngineConfig{}};
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A scene or an error; anything else escapes and fails the target.
    auto scene = engine::SceneLoader::LoadText(text, "fuzz.json", "Fuzz", 0, Registry());
    return 0;
}
