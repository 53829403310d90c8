/*
 * Runs the AudioManager in a test engine and follows its sounds through frames and scene changes.
 * Main returns the current scene's manager or creates one, and the sounds made through it play on
 * sources attached to the manager's object. A shared counter records finished callbacks, so the
 * cases can tell a sound that ended by itself from one that was stopped or lost with its scene.
 * The last case swaps the mixer for one on the SDL device, where time is real and not counted in
 * frames.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/Script/AudioManager.h"
#include "engine/assets/AssetSource.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "tests/app/Script/AudioTestAssets.h"

namespace app {
namespace {

class AudioManagerTest : public ::testing::Test {
  protected:
    // Starts every test in a scene without a manager, so that the first call to Main has to create
    // one.
    AudioManagerTest() {
        assets_.Scene("Other", R"({"objects": [{"name": "Screen"}]})");
        assets_.Scene(
            "WithManager",
            R"({"objects": [{"name": "Sounds", "components": [{"type": "AudioManager"}]}]})");
        engine_.LoadScene("Empty");
        engine_.Step();
    }

    // The EXPECT reports a failed load with its error text, and the null result lets the calling
    // test carry on to its own checks.
    std::shared_ptr<engine::AudioClip> ClipNamed(const std::string& name) {
        auto clip = engine::AudioMixer::Require().LoadClip(name);
        EXPECT_TRUE(clip) << clip.error().Text();
        return clip ? *clip : nullptr;
    }

    test::AudioTestAssets assets_;
    engine::test::TestEngine engine_{assets_.Options()};
    int callbacks_ = 0;
};

// A manager lives only as long as its scene. After the change to "Other", Main must build a new
// one there, with no sounds carried over.
TEST_F(AudioManagerTest, MainCreatesOneManagerPerScene) {
    EXPECT_EQ(engine_.scenes().Find("AudioManager"), nullptr);
    AudioManager& first = AudioManager::Main();
    engine::SceneObject* object = engine_.scenes().Find("AudioManager");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->FindComponent<AudioManager>(), &first);
    EXPECT_EQ(&AudioManager::Main(), &first);
    EXPECT_EQ(engine_.scenes().FindAllWithComponent<AudioManager>().size(), 1u);

    // A scene change takes the manager and its sounds along, without callbacks.
    auto tune = first.PlayNewSoundClip(ClipNamed("tune"), "tune", 1, true, false,
                                       [this](Sound&) { ++callbacks_; });
    auto click = first.PlayNewSoundClip(ClipNamed("click"), "click", 1, false, false,
                                        [this](Sound&) { ++callbacks_; });
    engine_.Step(2);
    // A Ref turns false when its object is destroyed, so the old manager can be tested without
    // touching a dangling reference.
    const engine::Ref<AudioManager> old(&first);
    engine_.scenes().LoadScene("Other");
    engine_.Step();
    EXPECT_FALSE(old);
    EXPECT_FALSE(tune->source);
    EXPECT_FALSE(click->playing());
    EXPECT_EQ(engine_.scenes().Find("AudioManager"), nullptr);
    AudioManager& second = AudioManager::Main();
    EXPECT_EQ(&AudioManager::Main(), &second);
    engine::SceneObject* again = engine_.scenes().Find("AudioManager");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->FindComponent<AudioManager>(), &second);
    EXPECT_EQ(again->scene()->name(), "Other");
    EXPECT_EQ(engine_.scenes().FindAllWithComponent<AudioManager>().size(), 1u);
    EXPECT_TRUE(second.sounds.empty());
    // Thirty frames give a leftover callback time to fire; neither the looping nor the single
    // sound may report an end.
    engine_.Step(30);
    EXPECT_EQ(callbacks_, 0);
}

// A manager placed in the scene is found by its component, whatever its object is called, so no
// "AudioManager" object appears.
TEST_F(AudioManagerTest, MainFindsTheSceneOwnManager) {
    engine_.scenes().LoadScene("WithManager");
    engine_.Step();
    AudioManager& m = AudioManager::Main();
    EXPECT_EQ(m.object().name(), "Sounds");
    EXPECT_EQ(engine_.scenes().Find("AudioManager"), nullptr);
}

// NewSound fills in the clip, source and options but leaves the sound silent; starting it is a
// separate step.
TEST_F(AudioManagerTest, NewSoundRegistersWithoutStarting) {
    AudioManager& m = AudioManager::Main();
    auto s = m.NewSound("click", 0.5f, true, true, [this](Sound&) { ++callbacks_; });
    ASSERT_EQ(m.sounds.size(), 1u);
    EXPECT_EQ(m.sounds[0], s);
    EXPECT_EQ(s->audioManager.Get(), &m);
    ASSERT_TRUE(s->source);
    EXPECT_EQ(s->source->clip(), s->clip);
    EXPECT_EQ(&s->source->object(), &m.object());
    EXPECT_FALSE(s->playing());
    EXPECT_EQ(s->volume, 0.5f);
    EXPECT_TRUE(s->loop);
    EXPECT_TRUE(s->interrupts);
    EXPECT_TRUE(s->callback);

    // Registering again changes nothing: one entry, the same source.
    auto* source = s->source.Get();
    m.RegisterSound(s);
    EXPECT_EQ(m.sounds.size(), 1u);
    EXPECT_EQ(s->source.Get(), source);
}

// Stopping goes by the clip's name, not the sound's: "renamed" plays the clip "btn" and stops,
// while the sound called "btn" plays "long" and goes on. The logged 4 counts all sources, not just
// the two that match.
TEST_F(AudioManagerTest, StopSoundLogsTheSourceCountAndStopsByClipName) {
    AudioManager& m = AudioManager::Main();
    auto counted = [this](Sound&) { ++callbacks_; };
    auto btn1 = m.PlayNewSound("btn", 1, false, false, counted);
    auto btn2 = m.PlayNewSoundClip(ClipNamed("btn"), "renamed", 1, false, false, counted);
    auto named = m.PlayNewSoundClip(ClipNamed("long"), "btn", 1, false, false, counted);
    auto tune = m.PlayNewSound("tune", 1, true, false, counted);
    engine_.Step();
    engine_.log().Clear();
    m.StopSound("btn");
    ASSERT_EQ(engine_.log().Lines().size(), 1u);
    EXPECT_EQ(engine_.log().Lines()[0].text, "SoundCount : 4");
    EXPECT_EQ(engine_.log().Lines()[0].level, engine::LogLevel::Info);
    EXPECT_FALSE(btn1->playing());
    EXPECT_FALSE(btn2->playing());
    EXPECT_TRUE(named->playing());  // its clip is "long"
    EXPECT_TRUE(tune->playing());
    // Stopped sounds must not count as finished, so no callback may come in the following frames.
    engine_.Step(10);
    EXPECT_EQ(callbacks_, 0);
}

// The click under the SDL device (SDL's dummy driver in tests) plays on the
// device's thread in real time; the callback still runs once.
TEST_F(AudioManagerTest, ClickUnderTheSdlDeviceCallsBackOnce) {
    auto& engine = engine_.engine();
    // The old mixer must be removed before its replacement is added, and both before Main creates
    // a source. The device kind is checked afterwards because the mixer may not get the SDL device
    // it was asked for.
    engine.RemoveService(engine.Get<engine::AudioMixer>());
    auto* mixer = engine.AddService(std::make_unique<engine::AudioMixer>(
        engine::AudioDeviceKind::Sdl, engine::AssetSource::Open(assets_.root()).value()));
    if (mixer->DeviceKind() != engine::AudioDeviceKind::Sdl)
        GTEST_SKIP() << "no SDL audio driver here";

    auto click =
        AudioManager::Main().PlayNewSound("btn", 1, false, false, [this](Sound&) { ++callbacks_; });
    // The deadline bounds the wait, so a callback that never comes fails the check below instead
    // of hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (callbacks_ == 0 && std::chrono::steady_clock::now() < deadline) {
        engine_.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the device runs in real time
    }
    EXPECT_EQ(callbacks_, 1);
    // Further frames after the first callback would expose a second one; by then the finished
    // sound has also given up its source.
    for (int i = 0; i < 20; ++i) {
        engine_.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(callbacks_, 1);
    EXPECT_FALSE(click->source);
}

}  // namespace
}  // namespace app
