#pragma once

#include <set>
#include <vector>

#include "engine/core/Math.h"
#include "engine/core/Service.h"
#include "engine/platform/Key.h"

namespace engine {

enum class PointerPhase { Down, Move, Up };

// One pointer event in screen pixels, origin at the top-left corner. Mouse
// and touch both arrive this way; `id` tells fingers apart (mouse: 0).
struct PointerEvent {
    PointerPhase phase;
    float x;
    float y;
    int id = 0;
};

// Input of the current frame. The window (or a test) queues events at any
// time; BeginFrame makes the queued events this frame's input, and EndFrame
// clears them, so "went down this frame" holds for exactly one frame.
class Input : public Service {
  public:
    // Feeding, from the window or a test.
    void QueueKeyDown(Key key) { queuedKeys_.push_back(key); }
    void QueuePointer(PointerEvent e) { queuedPointer_.push_back(e); }

    // This frame's state.
    bool GetKeyDown(Key key) const { return keysDown_.count(key) > 0; }
    bool GetMouseButtonDown(int button) const { return button == 0 && mouseDown_; }
    bool GetMouseButtonUp(int button) const { return button == 0 && mouseUp_; }
    Vec2 mousePosition() const { return pointer_; }
    const std::vector<PointerEvent>& PointerEvents() const { return pointerEvents_; }

    void BeginFrame() override;
    void EndFrame() override;
    // Queued input is due in the next frame.
    double SecondsUntilDue() const override {
        return queuedKeys_.empty() && queuedPointer_.empty() ? kNothingDue : 0.0;
    }

  private:
    std::vector<Key> queuedKeys_;
    std::vector<PointerEvent> queuedPointer_;
    std::set<Key> keysDown_;
    std::vector<PointerEvent> pointerEvents_;
    bool mouseDown_ = false;
    bool mouseUp_ = false;
    Vec2 pointer_{};
};

Input& input();

}  // namespace engine
