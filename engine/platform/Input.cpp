#include "engine/platform/Input.h"

#include "engine/core/Engine.h"

namespace engine {

Key KeyForLetter(char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z')
        return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    return Key::Unknown;
}

void Input::BeginFrame() {
    for (Key k : queuedKeys_)
        keysDown_.insert(k);
    queuedKeys_.clear();
    pointerEvents_ = std::move(queuedPointer_);
    queuedPointer_.clear();
    for (auto& e : pointerEvents_) {
        pointer_ = {e.x, e.y};
        if (e.phase == PointerPhase::Down)
            mouseDown_ = true;
        if (e.phase == PointerPhase::Up)
            mouseUp_ = true;
    }
}

void Input::EndFrame() {
    keysDown_.clear();
    pointerEvents_.clear();
    mouseDown_ = false;
    mouseUp_ = false;
}

Input& input() {
    return Engine::Current().Require<Input>();
}

}  // namespace engine
