#pragma once

#include <atomic>

namespace engine {

// The global listener volume, 0 to 1, applied by the mixer to everything it
// plays.
class AudioListener {
  public:
    static float Volume() { return volume_.load(std::memory_order_relaxed); }
    static void SetVolume(float v) { volume_.store(v, std::memory_order_relaxed); }

  private:
    static inline std::atomic<float> volume_{1.0f};
};

}  // namespace engine
