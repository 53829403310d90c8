#pragma once

#include <memory>
#include <string>

#include "engine/core/Routine.h"

namespace engine {

// A scene load that finishes on a later frame. Routines co_await it.
class PendingSceneLoad {
  public:
    bool isDone() const { return done_; }
    float progress() const { return done_ ? 1.0f : progress_; }
    const std::string& sceneName() const { return sceneName_; }
    // False when the scene could not be loaded; isDone is then true as well.
    bool succeeded() const { return succeeded_; }

  private:
    friend class SceneManager;
    std::string sceneName_;
    bool done_ = false;
    bool succeeded_ = false;
    float progress_ = 0;
};

inline Wait ToWait(const std::shared_ptr<PendingSceneLoad>& op) {
    return WaitUntilDone(op);
}

}  // namespace engine
