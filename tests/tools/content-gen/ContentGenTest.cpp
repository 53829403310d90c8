// The content-gen tool: a unit written into a folder that does not exist
// yet has its chapters and its info file with their digests, for the short
// sample videos and the long noisy ones alike.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/harness/TestEngine.h"

namespace {

namespace fs = std::filesystem;

// Both are programs of the build machine, run without the test's launcher.
int ContentGen(const std::string& arguments) {
    const int status = std::system((std::string("'") + CONTENT_GEN + "' --ffmpeg '" + FFMPEG +
                                    "' " + arguments + " 2>/dev/null")
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ContentGenTest, WritesAUnitIntoAFreshFolder) {
    struct Case {
        const char* name;
        const char* options;
    };
    const Case cases[] = {
        {"sample videos", "--seconds 1"},
        {"long noisy videos", "--long-mib 0.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string root = engine::test::MakeTempDir("pomlaro-content-gen") + "/fresh";
        ASSERT_EQ(ContentGen("--out " + root + " --units 2 --jobs 1 " + c.options), 0);
        const std::string unit = root + "/content/units/02";
        for (int chapter = 1; chapter <= 3; ++chapter) {
            const std::string video =
                unit + "/PL_03_02_Chapter_0" + std::to_string(chapter) + ".mp4";
            ASSERT_TRUE(fs::exists(video)) << video;
            EXPECT_GT(fs::file_size(video), 0u) << video;
        }
        std::ifstream in(unit + "/AssetBundleInfo_2.txt");
        const std::string info((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(info.find("[Sha256]"), std::string::npos) << info;
        EXPECT_NE(info.find("PL_03_02_Chapter_03.mp4 = "), std::string::npos) << info;
        EXPECT_TRUE(fs::exists(root + "/service/41/list.json"));
        fs::remove_all(fs::path(root).parent_path());
    }
}

}  // namespace
