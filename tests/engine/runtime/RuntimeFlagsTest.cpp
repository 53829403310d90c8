// The engine's flags that take a path or a name, and the log size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/RuntimeOptions.h"
#include "tests/harness/ErrorText.h"

namespace {

TEST(RuntimeFlagsTest, AnEmptyPathOrNameIsAFlagError) {
    // Each of these would otherwise fall back to its default without a word:
    // the real data folder, the build's assets, the default log file.
    for (const char* flag : {"--data-dir", "--assets-dir", "--log", "--scene", "--screenshot",
                             "--script", "--script-out"}) {
        engine::RuntimeOptions options;
        std::vector<std::string> rest;
        const engine::Result<void> parsed =
            engine::ParseEngineFlags({flag, "", "--frames", "1"}, options, rest);
        ASSERT_FALSE(parsed) << flag;
        EXPECT_EQ(parsed.error().kind, engine::ErrorKind::Usage) << flag;
        const std::string error = parsed.error().Text();
        EXPECT_EQ(error.rfind(flag, 0), 0u) << flag << ": " << error;
        // The value is not taken as the next flag either.
        EXPECT_TRUE(rest.empty()) << flag;
    }
}

TEST(RuntimeFlagsTest, PathsAreTakenAsGiven) {
    engine::RuntimeOptions options;
    std::vector<std::string> rest;
    ASSERT_EQ(engine::TextOf(engine::ParseEngineFlags(
                  {"--data-dir", "d", "--assets-dir", "a", "--log", "l.log", "--scene", "Main",
                   "--service-host", "http://h"},
                  options, rest)),
              "");
    EXPECT_EQ(options.dataDir, "d");
    EXPECT_EQ(options.assetsRoot, "a");
    EXPECT_EQ(options.logFile, "l.log");
    EXPECT_EQ(options.firstScene, "Main");
    EXPECT_EQ(rest, (std::vector<std::string>{"--service-host", "http://h"}));
}

TEST(RuntimeFlagsTest, LogSizeIsAWholeNumberOfBytes) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        uint64_t bytes;
    };
    const Case cases[] = {
        {{}, true, 4u << 20},
        {{"--log-max-bytes", "65536"}, true, 65536},
        {{"--log-max-bytes", "0"}, true, 0},
        {{"--log-max-bytes", ""}, false, 4u << 20},
        {{"--log-max-bytes", "4MiB"}, false, 4u << 20},
        {{"--log-max-bytes", "-1"}, false, 4u << 20},
        {{"--log-max-bytes"}, false, 4u << 20},
    };
    for (const Case& c : cases) {
        engine::RuntimeOptions options;
        std::vector<std::string> rest;
        const std::string error = engine::TextOf(engine::ParseEngineFlags(c.args, options, rest));
        EXPECT_EQ(error.empty(), c.ok) << (c.args.size() > 1 ? c.args[1] : "") << ": " << error;
        if (c.ok) {
            EXPECT_EQ(options.logMaxBytes, c.bytes);
        }
    }
}

}  // namespace
