#pragma once

#include <memory>

#include "engine/audio/AudioStream.h"
#include "engine/core/Result.h"
#include "engine/core/Service.h"

namespace engine {

// What the engine's mixer offers to producers outside the audio facility:
// streamed tracks (a video's sound). Found with Engine::Get<AudioOutput>();
// without one, producers play silently and keep time by the engine clock.
class AudioOutput : public Service {
  public:
    // A new track, mixed until the last reference to it is dropped; a
    // TooLarge error when the output mixes as many tracks as it can.
    virtual Result<std::shared_ptr<AudioStream>> CreateStream() = 0;
};

}  // namespace engine
