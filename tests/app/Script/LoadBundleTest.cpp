// The bundle loader and the content scene: the bundle's location and
// asset name, the progress on the slider and the bar, the placed copy of a
// unit's generated bundle with the temporary camera and canvas shown until
// then, every failed load, and the scene's replay popup.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/Script/DataManager.h"
#include "app/Script/LoadBundle.h"
#include "engine/audio/AudioSource.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/BundleService.h"
#include "engine/core/Engine.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/ProgressBar.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"
#include "tests/harness/TestEngine.h"
#include "tools/content-gen/UnitBundle.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using engine::SceneObject;
using engine::test::TestEngine;
using engine::test::TestEngineOptions;

TEST(LoadBundleNamesTest, UnitFourAfterADownloadAndNothingOtherwise) {
    EXPECT_EQ(LoadBundle::BundleLocation("/data/pomlaro", 4, 1),
              "file:////data/pomlaro/04/TS_01_04_unit.bundle");
    EXPECT_EQ(LoadBundle::AssetName(4, 1), "TS_01_04_unit");
    EXPECT_EQ(LoadBundle::BundleLocation("/data/pomlaro", 11, 1),
              "file:////data/pomlaro/11/TS_01_11_unit.bundle");
    // Of the scene numbers tried here, 1 alone gives a location; the rest must give empty strings
    // rather than a path to some other file.
    for (int sceneNum : {0, 2, -1}) {
        EXPECT_EQ(LoadBundle::BundleLocation("/data/pomlaro", 4, sceneNum), "") << sceneNum;
        EXPECT_EQ(LoadBundle::AssetName(4, sceneNum), "") << sceneNum;
    }
    // A blank in the data folder would not survive in a URL as it stands.
    EXPECT_EQ(LoadBundle::BundleLocation("/my data", 4, 1),
              "file:////my%20data/04/TS_01_04_unit.bundle");
}

TEST(LoadBundleProgressTest, TheBarGrowsByTheWholePartOfEachFramesProgressWithinItsRange) {
    TestEngine e;
    SceneObject* o = e.scenes().CreateObject("Progress");
    auto* bar = o->AddComponent<engine::ProgressBar>();
    auto* slider = o->AddComponent<engine::Slider>();
    ASSERT_EQ(bar->currentValue(), 0);
    // Progress is added to the bar as a percentage instead of being set: 0.2 adds 20, then 0.4
    // adds 40 and leaves 60, not 40.
    LoadBundle::ShowProgress(0.2f, bar, slider);
    EXPECT_EQ(bar->currentValue(), 20);
    LoadBundle::ShowProgress(0.4f, bar, slider);
    EXPECT_EQ(bar->currentValue(), 60);
    LoadBundle::ShowProgress(0.6f, bar, slider);
    // 20 + 40 + 60 = 120, held at the bar's maximum.
    EXPECT_EQ(bar->currentValue(), 100);
    // The slider, unlike the bar, takes the latest progress as it is.
    EXPECT_FLOAT_EQ(slider->value(), 0.6f);
    // A scene may lack both controls; the call must then return without touching either.
    LoadBundle::ShowProgress(0.0f, nullptr, nullptr);
}

// Runs the app from its start scene up to Intro, so that the real DataManager exists, then leaves
// it set for unit 4. The tests write the bundle file first and open the content scene afterwards.
// The dm_ pointer is borrowed from the engine and stays usable across the scene changes made here.
class ContentSceneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestEngineOptions o;
        e_ = std::make_unique<TestEngine>(o);
        ASSERT_TRUE(e_->LoadScene("Start"));
        dm_ = e_->scenes().Find("DataManager")->FindComponent<DataManager>();
        // Nothing in the app leads to the content scene: it is opened by name
        // once the start has moved on.
        ASSERT_TRUE(e_->StepUntil([&] { return e_->scenes().ActiveScene().name() == "Intro"; }));
        // With Scene_num 1 the loader has a location to read; the failure test sets it to 0 to
        // take that away.
        dm_->Unit_num = 4;
        dm_->Scene_num = 1;
        // Must match the folder that BundleLocation builds for unit 4, or the loader would not
        // find what the tests write.
        unitFolder_ = fs::path(e_->dataDir()) / "04";
    }
    void TearDown() override { e_.reset(); }

    // A failed ASSERT in here leaves this helper, not the test that called it.
    void Open() {
        e_->scenes().LoadScene("content_Scene");
        e_->Step();
        ASSERT_EQ(e_->scenes().ActiveScene().name(), "content_Scene");
    }
    // The placed copy carries the asset's name. Null means that nothing has been placed yet, which
    // the tests poll for.
    SceneObject* Placed() { return e_->scenes().ActiveScene().Find("TS_01_04_unit"); }
    // Also hidden objects.
    SceneObject* Object(const std::string& path) {
        // The part before the first slash names a root of the active scene and the rest is looked
        // up below it: "Canvas/Popup/NO" finds "Canvas", then "Popup/NO". Without a slash the root
        // itself is returned, and a missing root gives null.
        const auto slash = path.find('/');
        SceneObject* root = e_->scenes().ActiveScene().Find(path.substr(0, slash));
        return slash == std::string::npos || !root ? root : root->Find(path.substr(slash + 1));
    }
    bool Shown(const std::string& path) { return Object(path)->isActive(); }
    // Returns a count instead of a yes or no, so that a test can require an error to be logged
    // exactly once.
    size_t Errors(const std::string& text) {
        size_t n = 0;
        for (const auto& l : e_->log().Lines())
            n += l.level == engine::LogLevel::Error && l.text.find(text) != std::string::npos;
        return n;
    }
    // Invokes the handlers directly, so it does not matter where the button is drawn or what
    // covers it.
    void Press(const std::string& path) {
        Object(path)->FindComponent<engine::Button>()->onClick.Invoke();
    }
    // Uses scene number 1 whatever dm_ holds at the moment.
    std::string Location() { return LoadBundle::BundleLocation(e_->dataDir(), 4, 1); }

    std::unique_ptr<TestEngine> e_;
    DataManager* dm_ = nullptr;
    fs::path unitFolder_;
};

TEST_F(ContentSceneTest, TheUnitsBundleIsPlacedAndTheTemporaryViewStaysUntilThen) {
    tools::WriteUnitBundle(4, unitFolder_);
    Open();
    int framesBefore = 0;
    // The condition doubles as a check: in each frame it sees without the placed copy, the
    // temporary camera and canvas must still be shown.
    ASSERT_TRUE(e_->StepUntil([&] {
        if (Placed())
            return true;
        ++framesBefore;
        EXPECT_TRUE(Shown("TempCamera"));
        EXPECT_TRUE(Shown("TempCanvas"));
        return false;
    }));
    // Without at least one frame before the placement, the checks inside the condition would not
    // have run at all.
    EXPECT_GT(framesBefore, 0);
    EXPECT_TRUE(e_->log().ContainsExactly(Location() + " : TS_01_04_unit"));
    EXPECT_FALSE(Shown("TempCamera"));
    EXPECT_FALSE(Shown("TempCanvas"));
    // The copy is a root object of the scene, not a child of the loader's object or of a canvas.
    EXPECT_EQ(Placed()->parent(), nullptr);
    auto* loader = Object("Content")->FindComponent<LoadBundle>();
    // The loader still holds the bundle after the copy has been placed.
    ASSERT_TRUE(loader->AsestBundle);
    EXPECT_EQ(loader->AsestBundle->name(), "TS_01_04_unit");
    auto* picture = Placed()->Find("Picture")->FindComponent<engine::Image>();
    ASSERT_TRUE(picture->pixels);
    EXPECT_EQ(picture->pixels->width(), 960);
    EXPECT_EQ(Placed()->Find("Title")->FindComponent<engine::Text>()->text, "<b>4단원 그림</b>");
    // The bundle's button plays the bundle's sound.
    e_->Step();
    auto* sound = Placed()->Find("Sound")->FindComponent<engine::AudioSource>();
    ASSERT_TRUE(sound->clip());
    sound->object().FindComponent<engine::Button>()->onClick.Invoke();
    EXPECT_TRUE(sound->isPlaying());
    EXPECT_EQ(Errors("LoadBundle"), 0u);
    // The picture is written only when the variable names a folder; an ordinary run skips the
    // capture.
    if (const char* dir = std::getenv("POMLARO_SHOTS_DIR")) {
        EXPECT_TRUE(e_->engine().Require<engine::Renderer>().CaptureFrame().value().SavePng(
            std::string(dir) + "/content-scene.png"));
    }
}

TEST_F(ContentSceneTest, AFailedLoadPlacesNothingAndSaysSoInTheBarsPlace) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        const char* why;
    };
    const Case cases[] = {
        {"NoBundle", [] {}, "cannot read the bundle"},
        {"NotAZip", [&] { std::ofstream(unitFolder_ / "TS_01_04_unit.bundle") << "not a bundle"; },
         "not a zip archive"},
        {"AnotherUnitsBundle",
         [&] {
             // A readable bundle under the wrong name: the archive opens, but it holds unit 5's
             // asset, so the failure comes from the lookup by name.
             const fs::path other = fs::path(e_->dataDir()) / "05";
             tools::WriteUnitBundle(5, other);
             fs::copy_file(other / "TS_01_05_unit.bundle", unitFolder_ / "TS_01_04_unit.bundle",
                           fs::copy_options::overwrite_existing);
         },
         "no asset 'TS_01_04_unit'"},
        {"NotAfterADownload", [&] { dm_->Scene_num = 0; }, "Scene_num is 0, not 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one engine and one folder, so the file and the scene number left by the
        // previous case are reset first. Removing a file that is not there is no error.
        fs::remove(unitFolder_ / "TS_01_04_unit.bundle");
        dm_->Scene_num = 1;
        c.prepare();
        // Cleared just before the scene opens, so that the counts below cover this case alone.
        e_->log().Clear();
        Open();
        ASSERT_TRUE(e_->StepUntil([&] { return Shown("TempCanvas/Failure"); }, 600));
        // Gives a late placement a few more frames to show itself before the absence is checked.
        e_->Step(5);
        EXPECT_EQ(Placed(), nullptr);
        EXPECT_TRUE(Shown("TempCanvas"));
        EXPECT_TRUE(Shown("TempCamera"));
        EXPECT_FALSE(Shown("TempCanvas/Progress"));
        // The way back stays.
        EXPECT_TRUE(Shown("Canvas/Back"));
        // With Scene_num 0 there is no location, and the message quotes an empty one.
        const std::string location = dm_->Scene_num == 1 ? Location() : "";
        EXPECT_EQ(Errors("LoadBundle: the unit bundle at \"" + location + "\" was not placed"), 1u);
        EXPECT_EQ(Errors(c.why), 1u);
        if (const char* dir = std::getenv("POMLARO_SHOTS_DIR")) {
            EXPECT_TRUE(e_->engine().Require<engine::Renderer>().CaptureFrame().value().SavePng(
                std::string(dir) + "/content-scene-failed.png"));
        }
    }
}

// The scene left at each moment of the load: the unit screen opens, and
// nothing of the bundle is placed in it or left behind.
TEST_F(ContentSceneTest, LeavingTheSceneWhileTheBundleLoadsPlacesNothingElsewhere) {
    tools::WriteUnitBundle(4, unitFolder_);
    auto& bundles = e_->engine().Require<engine::BundleService>();
    // Steps frames until the bundle service has work, which means the file has been read and
    // handed over.
    const auto decoding = [&] { ASSERT_TRUE(e_->StepUntil([&] { return bundles.Busy(); })); };
    struct Moment {
        const char* name;
        std::function<void()> reach;
    };
    const Moment moments[] = {
        {"WhileTheFileIsRead", [] {}},
        {"WhileTheWorkerDecodes", decoding},
        {"BeforeTheWorkersResultIsHandedBack",
         [&] {
             decoding();
             // Waits for the worker without stepping a frame, so the scene change below is
             // requested before the main loop can deliver the result.
             bundles.WaitForActivity(std::chrono::seconds(10));
         }},
    };
    for (const Moment& m : moments) {
        SCOPED_TRACE(m.name);
        Open();
        m.reach();
        e_->scenes().LoadScene("Unit");
        // Waiting for the service to be idle matters: while it is still busy, a missing copy would
        // prove nothing.
        ASSERT_TRUE(e_->StepUntil(
            [&] { return e_->scenes().ActiveScene().name() == "Unit" && !bundles.Busy(); }));
        e_->Step(3);
        // Asks the scene manager instead of the active scene, so a copy kept outside the Unit
        // scene would be found too.
        EXPECT_EQ(e_->scenes().Find("TS_01_04_unit"), nullptr);
        EXPECT_EQ(e_->engine().FailureCount(), 0u);
    }
}

TEST_F(ContentSceneTest, TheReplayPopupAsksAndItsAnswersAct) {
    tools::WriteUnitBundle(4, unitFolder_);
    Open();
    ASSERT_TRUE(e_->StepUntil([&] { return Placed() != nullptr; }));
    EXPECT_FALSE(Shown("Canvas/Popup"));
    Press("Canvas/Replay");
    EXPECT_TRUE(Shown("Canvas/Popup"));
    EXPECT_EQ(Object("Canvas/Popup/Panel/Text")->FindComponent<engine::Text>()->text,
              "다시 하시겠습니까?");
    Press("Canvas/Popup/NO");
    EXPECT_FALSE(Shown("Canvas/Popup"));
    Press("Canvas/Replay");
    // The first opening logged the same line; clearing makes sure the one found below comes from
    // "Yes".
    e_->log().Clear();
    Press("Canvas/Popup/Yes");
    // Both presses of the replay button added the action: the scene loads again.
    e_->Step();
    // The name is the same before and after the reload, so the log line is what proves that the
    // scene was loaded again.
    EXPECT_EQ(e_->scenes().ActiveScene().name(), "content_Scene");
    EXPECT_TRUE(e_->LogContains("Loaded scene \"content_Scene\""));
    ASSERT_TRUE(e_->StepUntil([&] { return Placed() != nullptr; }));
}

TEST_F(ContentSceneTest, TheBackButtonReturnsToTheUnitScreenAfterItsClick) {
    tools::WriteUnitBundle(4, unitFolder_);
    Open();
    ASSERT_TRUE(e_->StepUntil([&] { return Placed() != nullptr; }));
    // Set away from 1 so that the 1 expected at the end must have been written on the way back.
    dm_->Scene_num = 0;
    Press("Canvas/Back");
    e_->Step();
    // The click plays out first.
    EXPECT_EQ(e_->scenes().ActiveScene().name(), "content_Scene");
    ASSERT_TRUE(e_->StepUntil([&] { return e_->scenes().ActiveScene().name() == "Unit"; }));
    EXPECT_EQ(dm_->Scene_num, 1);
}

}  // namespace
}  // namespace app
