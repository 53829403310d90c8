#pragma once

#include "tests/harness/TestEngine.h"

namespace app::test {

// A headless engine's options for a screen of this size.
inline engine::test::TestEngineOptions ScreenOf(int width, int height) {
    engine::test::TestEngineOptions o;
    o.width = width;
    o.height = height;
    return o;
}

}  // namespace app::test
