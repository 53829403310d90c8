#pragma once

// The scene-file form of a clip field: the clip's name in the packaged
// resources folder, or null for no clip.

#include <memory>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioError.h"
#include "engine/audio/AudioMixer.h"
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
        try {
            out = AudioMixer::Require().LoadClip(name);
        } catch (const std::exception& e) {
            ctx.Fail(e.what());
        }
        if (!out)
            ctx.Fail("no audio clip '" + name + "' in the resources folder");
    }
};

}  // namespace engine
