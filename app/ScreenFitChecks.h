#pragma once

#include <string>

namespace app {

// A float as "%g" prints it, for error messages.
std::string FloatText(float v);

// True when the screen has area. Otherwise logs "<who>: the screen is WxH,
// <consequence>" and answers false, so that a fitter leaves things as they are.
bool ScreenHasArea(const std::string& who, const std::string& consequence);

}  // namespace app
