#pragma once

namespace engine {

enum class AudioDeviceKind {
    Null,  // consumes audio at the pace of the engine clock, plays nothing
    Sdl,   // the system's audio output through SDL2
};

// Where the mixer's output goes. A device pulls frames from the mixer on
// its own schedule.
class AudioDevice {
  public:
    virtual ~AudioDevice() = default;
    virtual AudioDeviceKind Kind() const = 0;
    // Frames the device asks for at a time.
    virtual int BufferFrames() const = 0;
    // Called on the main thread at the start of every frame with the engine
    // time of that frame.
    virtual void OnFrame(double engineTime) {}
};

}  // namespace engine
