#pragma once

#include "engine/core/Service.h"

namespace engine {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

// "Portrait", "LandscapeLeft" and so on.
const char* ScreenOrientationName(ScreenOrientation o);

// Values of the screen sleep timeout.
namespace SleepTimeout {
constexpr int NeverSleep = -1;
constexpr int SystemSetting = -2;
}  // namespace SleepTimeout

// The screen in pixels: the window's drawable size, or the size given for a
// headless run. Orientation follows the shape: wider than tall is landscape.
class Screen : public Service {
  public:
    Screen(int width, int height) : width_(width), height_(height) {}

    int width() const { return width_; }
    int height() const { return height_; }
    ScreenOrientation orientation() const {
        return width_ > height_ ? ScreenOrientation::LandscapeLeft : ScreenOrientation::Portrait;
    }
    // Called by the window on resizes and by tests.
    void SetSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

    int sleepTimeout() const { return sleepTimeout_; }
    void SetSleepTimeout(int timeout) { sleepTimeout_ = timeout; }

  private:
    int width_;
    int height_;
    int sleepTimeout_ = SleepTimeout::SystemSetting;
};

Screen& screen();

}  // namespace engine
