#pragma once

#include <string>

#include "tests/harness/TestEngine.h"

namespace app::test {

// A headless engine's options for a screen of this size.
inline engine::test::TestEngineOptions ScreenOf(int width, int height) {
    engine::test::TestEngineOptions o;
    o.width = width;
    o.height = height;
    return o;
}

// A screen case's name in test labels: "2340x1080".
inline std::string ScreenName(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// Names parameterised screen cases by their size, for any case type with
// `width` and `height`.
struct NameByScreen {
    template <class Info>
    std::string operator()(const Info& info) const {
        return ScreenName(info.param.width, info.param.height);
    }
};

}  // namespace app::test
