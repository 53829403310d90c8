/*
 * Translates between key names and Key values, and turns queued input into the state of one frame.
 * BeginFrame moves the queues into the frame's key set, event list and button flags. EndFrame
 * empties those but not the queues, so input queued in between waits for the next BeginFrame.
 */
#include "engine/platform/Input.h"

#include <algorithm>
#include <cctype>

#include "engine/core/Engine.h"

namespace engine {

// The result is an offset from Key::A, so A to Z must stay consecutive in the enum: 'c' and 'C'
// both give Key::A + 2, which is Key::C.
Key KeyForLetter(char c) {
    if (c >= 'a' && c <= 'z')
        return static_cast<Key>(static_cast<int>(Key::A) + (c - 'a'));
    if (c >= 'A' && c <= 'Z')
        return static_cast<Key>(static_cast<int>(Key::A) + (c - 'A'));
    return Key::Unknown;
}

std::optional<Key> KeyNamed(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "escape" || lower == "back")
        return Key::Escape;
    if (lower == "return" || lower == "enter")
        return Key::Return;
    if (lower == "space")
        return Key::Space;
    if (lower.size() == 1 && KeyForLetter(lower[0]) != Key::Unknown)
        return KeyForLetter(lower[0]);
    return std::nullopt;
}

std::string KeyName(Key key) {
    switch (key) {
        case Key::Escape:
            return "Escape";
        case Key::Return:
            return "Return";
        case Key::Space:
            return "Space";
        case Key::Unknown:
            return "Unknown";
        default:
            return std::string(
                1, static_cast<char>('A' + (static_cast<int>(key) - static_cast<int>(Key::A))));
    }
}

void Input::BeginFrame() {
    for (Key k : queuedKeys_)
        keysDown_.insert(k);
    queuedKeys_.clear();
    pointerEvents_ = std::move(queuedPointer_);
    queuedPointer_.clear();
    for (auto& e : pointerEvents_) {
        // The last event of the frame decides the position, which EndFrame leaves as it is. A
        // press and a release queued together set both flags.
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
