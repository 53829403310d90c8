// The bundle-gen tool: a bundle written from a template file, a PNG and a
// sound file loads and places in the engine; bad arguments are refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/audio/AudioSource.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleService.h"
#include "engine/ui/Image.h"
#include "tests/harness/ErrorText.h"
#include "tests/harness/Launcher.h"
#include "tests/harness/TestEngine.h"

namespace {

namespace fs = std::filesystem;

// Returns the tool's exit code, or -1 if it did not exit normally, which matches neither code the
// tests expect. The arguments reach the shell unquoted, so paths in them must contain no blanks or
// shell characters.
int BundleGen(const std::string& arguments) {
    const int status = std::system(
        (engine::test::ShellCommand(BUNDLE_GEN) + " " + arguments + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BundleGenTest, WritesABundleThatLoadsAndPlaces) {
    const std::string dir = engine::test::MakeTempDir("pomlaro-bundle-gen");
    const std::string resources = std::string(POMLARO_ASSETS_DIR) + "/named";
    // The template refers to its picture and sound by name only; "tile" and "click" must match the
    // names given to --picture and --clip below.
    std::ofstream(dir + "/card.json") << R"({"name": "Card", "components": [{"type": "Canvas"}],
      "children": [{"name": "Face", "components": [{"type": "Image", "picture": "tile"},
                                                   {"type": "AudioSource", "clip": "click"}]}]})";
    ASSERT_EQ(BundleGen("--out " + dir + "/card.bundle --template Card=" + dir +
                        "/card.json --picture tile=" + resources +
                        "/unit_tile.png --clip click=" + resources + "/btn.ogg"),
              0);
    {
        // The engine lives in its own block, so it is gone before the folder with the bundle is
        // removed.
        engine::test::TestEngine e;
        auto request = engine::FetchBundle("file://" + dir + "/card.bundle");
        // Fetching and loading finish over several frames, so both are stepped until done and only
        // then checked for success.
        ASSERT_TRUE(e.StepUntil([&] { return request->isDone(); }));
        ASSERT_TRUE(request->assetBundle()) << TextOf(request->error());
        auto load =
            request->assetBundle()->StartAssetLoad("Card", engine::bundle::AssetKind::Template);
        ASSERT_TRUE(e.StepUntil([&] { return load->isDone(); }));
        // The cast gives null for a failed load as well as for an asset of another type; the
        // message shows the load's error.
        auto t = std::dynamic_pointer_cast<engine::ObjectTemplate>(load->asset());
        ASSERT_TRUE(t) << TextOf(load->error());
        const engine::Result<engine::SceneObject*> placedCopy = engine::PlaceTemplate(*t);
        ASSERT_TRUE(placedCopy) << placedCopy.error().Text();
        engine::SceneObject* placed = *placedCopy;
        auto* face = placed->Find("Face");
        // Pixels with a width and a clip with samples show that the picture and the sound were
        // decoded from the bundle, not merely named in the template.
        ASSERT_TRUE(face->FindComponent<engine::Image>()->pixels);
        EXPECT_GT(face->FindComponent<engine::Image>()->pixels->width(), 0);
        ASSERT_TRUE(face->FindComponent<engine::AudioSource>()->clip());
        EXPECT_GT(face->FindComponent<engine::AudioSource>()->clip()->samples(), 0u);
    }
    fs::remove_all(dir);
}

TEST(BundleGenTest, RefusesWhatItCannotWrite) {
    const std::string dir = engine::test::MakeTempDir("pomlaro-bundle-gen");
    std::ofstream(dir + "/bad.json") << "[1, 2";
    // The exit code tells two kinds of refusal apart: 2 for a command line that is incomplete or
    // malformed, 1 for a well-formed one whose input cannot be packed.
    EXPECT_EQ(BundleGen("--out " + dir + "/a.bundle"), 2);                  // no template
    // The template file is broken too, yet the code is 2: a missing --out outranks what is wrong
    // with the input.
    EXPECT_EQ(BundleGen("--template Card=" + dir + "/bad.json"), 2);        // no --out
    EXPECT_EQ(BundleGen("--out " + dir + "/a.bundle --template Card"), 2);  // no file
    // The array in bad.json is never closed, so it does not parse; none.json in the next case was
    // never created.
    EXPECT_EQ(BundleGen("--out " + dir + "/a.bundle --template Card=" + dir + "/bad.json"), 1);
    EXPECT_EQ(BundleGen("--out " + dir + "/a.bundle --template Card=" + dir + "/none.json"), 1);
    // A name that would put its entry outside the bundle, which no reader takes.
    std::ofstream(dir + "/card.json") << R"({"name": "Card"})";
    EXPECT_EQ(BundleGen("--out " + dir + "/a.bundle --template ../../Card=" + dir + "/card.json"),
              1);
    // Several of the refused commands named this file as their output, and none of them may leave
    // it behind, not even in part.
    EXPECT_FALSE(fs::exists(dir + "/a.bundle"));
    fs::remove_all(dir);
}

}  // namespace
