#pragma once

// The scene-file form of a clip field: the clip's name in the packaged
// folder of named assets (in downloaded content: in its bundle), or null for no clip.

#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Engine.h"
#include "engine/core/FieldCodec.h"

namespace engine {

template <>
struct FieldCodec<std::shared_ptr<AudioClip>> {
    static void Read(const nlohmann::json& j, std::shared_ptr<AudioClip>& out,
                     SceneLoadContext& ctx) {
        if (j.is_null()) {
            out.reset();
            return;
        }
        if (!j.is_string())
            ctx.Fail("expected the name of an audio clip");
        const std::string name = j.get<std::string>();
        if (const SceneAssets* assets = ctx.Assets()) {
            out = assets->Get<AudioClip>(name);
            if (!out)
                ctx.Fail("no audio clip '" + name + "' in " + assets->Label());
            return;
        }
        if (ctx.IsContent())
            ctx.Fail("downloaded content takes its clips from its bundle: '" + name + "'");
        Engine* engine = Engine::TryCurrent();
        AudioMixer* mixer = engine ? engine->Get<AudioMixer>() : nullptr;
        if (!mixer)
            ctx.Fail("the engine has no audio mixer");
        auto loaded = mixer->LoadClip(name);
        if (!loaded)
            ctx.Fail(loaded.error().Text());
        out = std::move(loaded).value();
    }
};

}  // namespace engine
