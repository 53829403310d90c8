#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Script/AudioClipNotListedError.h"
#include "engine/audio/AudioClip.h"
#include "engine/core/Component.h"
#include "engine/core/TypeRegistry.h"

namespace app {

// The scene's named clips, set in the scene; screens ask for them by name.
class AudioList : public engine::Component {
  public:
    std::vector<std::shared_ptr<engine::AudioClip>> audioClip;

    // The clip listed under that name, or null when it has been destroyed.
    // Throws AudioClipNotListedError for a name that was never listed.
    std::shared_ptr<engine::AudioClip> GetAudioClip(const std::string& audioName) const;

    static void Reflect(engine::TypeBuilder<AudioList>& t);

  protected:
    // Fills the lookup when the object loads, before the screens start. An
    // empty entry or a second clip of one name fails there; the entries
    // after it are not listed.
    void OnCreated() override;

  private:
    std::map<std::string, std::shared_ptr<engine::AudioClip>, std::less<>> audioiItems;
};

}  // namespace app
