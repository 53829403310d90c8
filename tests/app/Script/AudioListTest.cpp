/*
 * Loads small scenes whose AudioList names its clips in JSON, then looks clips up by name. The
 * fixture writes the scene into its test assets, loads it and hands back the component, which
 * belongs to the engine's current scene. The cases separate three outcomes: a listed clip, a
 * destroyed clip that is still listed but yields nothing, and an unlisted name that throws.
 */
#include <gtest/gtest.h>

#include "app/Script/AudioList.h"
#include "app/Script/AudioManager.h"
#include "tests/app/Script/AudioTestAssets.h"

namespace app {
namespace {

// `clips` is pasted in as raw JSON, so callers can pass null entries and duplicates as well as
// names.
std::string ListScene(const std::string& clips) {
    return R"({"objects": [{"name": "Sounds", "components": [{"type": "AudioList", "audioClip": )" +
           clips + "}]}]}";
}

class AudioListTest : public ::testing::Test {
  protected:
    AudioList* Load(const std::string& clips) {
        assets_.Scene("List", ListScene(clips));
        EXPECT_TRUE(engine_.LoadScene("List"));
        auto* object = engine_.scenes().Find("Sounds");
        return object ? object->FindComponent<AudioList>() : nullptr;
    }

    // Must stay before the engine, whose initializer calls `assets_.Options()`.
    test::AudioTestAssets assets_;
    engine::test::TestEngine engine_{assets_.Options()};
};

TEST_F(AudioListTest, GivesListedClipsByName) {
    AudioList* list = Load(R"(["btn", "click", "tune"])");
    ASSERT_NE(list, nullptr);
    for (const char* name : {"btn", "click", "tune"}) {
        auto clip = list->GetAudioClip(name);
        ASSERT_TRUE(clip) << name;
        EXPECT_EQ(clip->name(), name);
    }
    // The lookup returns the listed clip itself, not a copy.
    EXPECT_EQ(list->GetAudioClip("click"), list->audioClip[1]);
    try {
        list->GetAudioClip("long");
        ADD_FAILURE() << "an unlisted name was found";
    } catch (const AudioClipNotListedError& e) {
        EXPECT_NE(std::string(e.what()).find("'long'"), std::string::npos);
    }
}

TEST_F(AudioListTest, DestroyedClipGivesNothingAndThenFailsToPlay) {
    AudioList* list = Load(R"(["click"])");
    // The name stays listed, so the lookup gives null instead of throwing; the failure comes only
    // when that null is played.
    list->audioClip[0]->Destroy();
    EXPECT_EQ(list->GetAudioClip("click"), nullptr);
    engine_.Step();
    try {
        AudioManager::Main().PlayNewSoundClip(list->GetAudioClip("click"), "click", 1, false,
                                              false);
        ADD_FAILURE() << "a destroyed clip played";
    } catch (const MissingAudioClipError& e) {
        EXPECT_NE(std::string(e.what()).find("'click'"), std::string::npos);
    }
}

// Listing stops at the first bad entry. With "click", null, "tune", entry 1 fails, "click" remains
// available and "tune" is never reached.
TEST_F(AudioListTest, BadEntryFailsThereAndLeavesTheRestUnlisted) {
    struct Case {
        const char* clips;
        const char* failure;
        const char* listed;
        const char* unlisted;
    };
    for (Case c :
         {Case{R"(["click", "click", "tune"])", "entry 1: a second clip named 'click'", "click",
               "tune"},
          Case{R"(["click", null, "tune"])", "entry 1: the entry is empty", "click", "tune"}}) {
        // Both cases share one engine, so the log is emptied to keep the first case's failure from
        // satisfying the second.
        engine_.log().Clear();
        AudioList* list = Load(c.clips);
        ASSERT_NE(list, nullptr) << c.clips;
        EXPECT_TRUE(engine_.LogContains(c.failure)) << c.clips;
        EXPECT_TRUE(list->GetAudioClip(c.listed)) << c.clips;
        EXPECT_THROW(list->GetAudioClip(c.unlisted), AudioClipNotListedError) << c.clips;
    }
}

TEST_F(AudioListTest, UnknownClipNameFailsTheSceneLoad) {
    assets_.Scene("List", ListScene(R"(["click", "nothing_here"])"));
    EXPECT_FALSE(engine_.LoadScene("List"));
    EXPECT_TRUE(engine_.LogContains("nothing_here"));
}

}  // namespace
}  // namespace app
