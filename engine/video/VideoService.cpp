#include "engine/video/VideoService.h"

#include <algorithm>

#include "engine/video/VideoPlayer.h"

namespace engine {

void VideoService::Add(VideoPlayer* player) {
    Remove(player);
    players_.push_back({player, player->LifeWatch()});
}

void VideoService::Remove(VideoPlayer* player) {
    std::erase_if(players_, [&](const Entry& e) { return e.player == player; });
}

double VideoService::SecondsUntilDue() const {
    for (const Entry& e : players_) {
        if (!e.alive.expired() && e.player->NeedsTicks())
            return 0;
    }
    return kNothingDue;
}

void VideoService::BeginFrame() {
    // A player's listeners may add, remove or destroy players: tick a copy,
    // and only those still registered and alive.
    const auto snapshot = players_;
    for (const Entry& e : snapshot) {
        if (e.alive.expired())
            continue;
        const bool registered = std::any_of(players_.begin(), players_.end(),
                                            [&](const Entry& r) { return r.player == e.player; });
        if (registered)
            e.player->Tick();
    }
}

}  // namespace engine
