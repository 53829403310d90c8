/*
 * Checks that a mute button flips the shared mute flag and that its mark follows. The fixture
 * holds one disabled data manager; each call of Button() builds a new button, steps a frame so
 * that its script starts, and points mark_ at that button's mark. Tests that need a certain flag
 * set it before building, because the mark takes its first state from it at the start.
 */
#include <gtest/gtest.h>

#include "app/Script/DataManager.h"
#include "app/Script/MuteScript.h"
#include "tests/harness/TestEngine.h"

namespace app {
namespace {

class MuteScriptTest : public ::testing::Test {
  protected:
    MuteScriptTest() {
        auto* object = engine_.scenes().CreateObject("DataManager");
        dm_ = object->AddComponent<DataManager>();
        // Only its fields matter here, not its start sequence.
        dm_->SetEnabled(false);
    }

    // A mute button with its mark as first child, started in the next frame.
    MuteScript* Button() {
        auto* button = engine_.scenes().CreateObject("MuteButton");
        mark_ = button->AddChild(std::make_unique<engine::SceneObject>("Mark"));
        button->AddChild(std::make_unique<engine::SceneObject>("Label"));
        auto* script = button->AddComponent<MuteScript>();
        engine_.Step();
        return script;
    }

    engine::test::TestEngine engine_;
    DataManager* dm_ = nullptr;
    engine::SceneObject* mark_ = nullptr;
};

TEST_F(MuteScriptTest, TogglingTwiceReturnsToTheFirstState) {
    for (bool first : {false, true}) {
        dm_->isMute = first;
        MuteScript* script = Button();
        // The script finds the data manager by itself; nothing here hands it over.
        EXPECT_EQ(script->DM.Get(), dm_);
        EXPECT_EQ(mark_->isActive(), first);
        script->SoundToggle();
        EXPECT_EQ(dm_->isMute, !first) << first;
        EXPECT_EQ(mark_->isActive(), !first) << first;
        script->SoundToggle();
        EXPECT_EQ(dm_->isMute, first) << first;
        EXPECT_EQ(mark_->isActive(), first) << first;
    }
}

TEST_F(MuteScriptTest, ScreenStartedWhileMutedShowsTheMark) {
    dm_->isMute = true;
    Button();
    EXPECT_TRUE(mark_->isActive());
}

TEST_F(MuteScriptTest, ButtonCallsTheToggleByName) {
    MuteScript* script = Button();
    // Looks the operation up by its text name, so renaming it would break this test.
    const auto* op = script->Type()->Operation("SoundToggle");
    ASSERT_NE(op, nullptr);
    op->invoke(*script, engine::Value());
    EXPECT_TRUE(dm_->isMute);
}

}  // namespace
}  // namespace app
