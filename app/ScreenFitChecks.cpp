/*
 * Tests whether the screen has a positive width and height, and formats numbers for the error
 * messages of the fitting components.
 */
#include "app/ScreenFitChecks.h"

#include <cstdio>

#include "engine/core/Log.h"
#include "engine/platform/Screen.h"

namespace app {

std::string FloatText(float v) {
    char buf[32];
    // "%g" gives at most six significant digits, as in -1.17549e-38, so 32 bytes hold every float.
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

bool ScreenHasArea(const std::string& who, const std::string& consequence) {
    const int width = engine::screen().width();
    const int height = engine::screen().height();
    if (width > 0 && height > 0)
        return true;
    engine::log::Error(who + ": the screen is " + std::to_string(width) + "x" +
                       std::to_string(height) + ", " + consequence);
    return false;
}

}  // namespace app
