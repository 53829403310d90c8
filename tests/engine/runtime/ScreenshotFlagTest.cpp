/*
 * Checks through ParseEngineFlags that --screenshot takes a file and is accepted only together
 * with --frames, in either order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/RuntimeOptions.h"
#include "tests/harness/ErrorText.h"

namespace {

TEST(ScreenshotFlagTest, NeedsAFileAndAFrameCount) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        // Compared after errors too: without --frames the parse fails, yet "out.png" is already
        // stored. With no file given, the name stays empty.
        std::string screenshot;
    };
    const Case cases[] = {
        {{"--frames", "5", "--screenshot", "out.png"}, "", "out.png"},
        {{"--screenshot", "out.png", "--frames", "5"}, "", "out.png"},
        {{"--screenshot"}, "--screenshot needs a file", ""},
        {{"--screenshot", "out.png"}, "--screenshot needs --frames N", "out.png"},
        {{"--frames", "5"}, "", ""},
    };
    for (const Case& c : cases) {
        engine::RuntimeOptions options;
        std::vector<std::string> rest;
        EXPECT_EQ(engine::TextOf(engine::ParseEngineFlags(c.args, options, rest)), c.error)
            << c.args.size();
        EXPECT_EQ(options.screenshot, c.screenshot);
        EXPECT_TRUE(rest.empty());
    }
}

}  // namespace
