/*
 * Turns the clip list set in the scene into a lookup by clip name when the object loads, and
 * answers requests from that lookup, so a change to the list after loading does not alter what is
 * found.
 */
#include "app/Script/AudioList.h"

#include "engine/audio/AudioClipCodec.h"
#include "engine/core/FieldCodec.h"

namespace app {

void AudioList::Reflect(engine::TypeBuilder<AudioList>& t) {
    t.Field("audioClip", &AudioList::audioClip);
}

void AudioList::OnCreated() {
    for (size_t i = 0; i < audioClip.size(); ++i) {
        const auto& clip = audioClip[i];
        const std::string where =
            "AudioList on '" + object().name() + "', entry " + std::to_string(i);
        if (!clip)
            throw std::invalid_argument(where + ": the entry is empty");
        // emplace leaves a name that is already there untouched and reports false, so the first
        // clip of that name stays listed.
        if (!audioiItems.emplace(clip->name(), clip).second) {
            throw std::invalid_argument(where + ": a second clip named '" + clip->name() + "'");
        }
    }
}

std::shared_ptr<engine::AudioClip> AudioList::GetAudioClip(const std::string& audioName) const {
    auto it = audioiItems.find(audioName);
    if (it == audioiItems.end()) {
        throw AudioClipNotListedError("AudioList on '" + object().name() +
                                      "': no audio clip named '" + audioName + "'");
    }
    return engine::IsLive(it->second) ? it->second : nullptr;
}

}  // namespace app
