#pragma once

#include <memory>
#include <vector>

#include "engine/core/Service.h"

namespace engine {

class VideoPlayer;

// Ticks every enabled video player once per frame, at the start of the
// frame, so that decoded frames and player events are handed to the main
// thread before components update.
class VideoService : public Service {
  public:
    void Add(VideoPlayer* player);
    void Remove(VideoPlayer* player);

    void BeginFrame() override;
    // Due while a player prepares, plays, seeks or has events to raise.
    double SecondsUntilDue() const override;

  private:
    struct Entry {
        VideoPlayer* player;
        std::weak_ptr<void> alive;
    };
    std::vector<Entry> players_;
};

}  // namespace engine
