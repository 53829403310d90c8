/*
 * Checks the life of a sound from its start to its finish callback. The fixture loads an empty
 * scene, plays clips through the scene's AudioManager and steps the engine frame by frame, while
 * finishedBy gathers the sounds that have called back. As a step is 1/60 s, the tests can name the
 * frame in which a sound ends and the sample at which a paused one stands. They also cover
 * interruptions, restarts from inside a callback and the error for a missing clip.
 */
#include <gtest/gtest.h>

#include "app/Script/AudioManager.h"
#include "app/Script/Sound.h"
#include "engine/audio/AudioMixer.h"
#include "engine/core/Engine.h"
#include "tests/app/Script/AudioTestAssets.h"

namespace app {
namespace {

class SoundTest : public ::testing::Test {
  protected:
    SoundTest() {
        engine_.LoadScene("Empty");
        engine_.Step();  // the first frame has no elapsed time
    }

    std::shared_ptr<engine::AudioClip> ClipNamed(const std::string& name) {
        auto clip = engine::AudioMixer::Require().LoadClip(name);
        EXPECT_TRUE(clip) << clip.error().Text();
        // A failed load has been reported as a test failure by now; null is returned because a
        // failed result has no clip to read.
        return clip ? *clip : nullptr;
    }

    // Plays `name` through the scene's manager, counting callbacks.
    std::shared_ptr<Sound> Play(const std::string& name, bool loop = false,
                                bool interrupts = false) {
        // Only the address is recorded, so a test can compare it with the shared_ptr that it
        // holds.
        return AudioManager::Main().PlayNewSoundClip(
            ClipNamed(name), name, 1.0f, loop, interrupts,
            [this](Sound& s) { finishedBy.push_back(&s); });
    }

    // Members are built in the order of declaration, so assets_ has to stand before engine_, which
    // takes its options from it.
    test::AudioTestAssets assets_;
    engine::test::TestEngine engine_{assets_.Options()};
    std::vector<Sound*> finishedBy;
};

TEST_F(SoundTest, NonLoopingSoundCallsBackOnceWithItselfAfterPlayingOut) {
    auto click = Play("click");
    EXPECT_TRUE(click->playing());
    EXPECT_FLOAT_EQ(click->progress(), 0.0f);
    // The click lasts 0.1 s, or six frames, so after frame 3 the progress is 3/6 = 0.5, and no
    // callback may come up to frame 5.
    for (int frame = 1; frame <= 5; ++frame) {
        engine_.Step();
        EXPECT_TRUE(finishedBy.empty()) << frame;
        EXPECT_FLOAT_EQ(click->progress(), frame / 6.0f);
    }
    engine_.Step();  // 0.1 s have passed: the sound has played out
    ASSERT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(finishedBy[0], click.get());
    // A sound that has called back has no source, so finished() is false and progress is 0 again,
    // not 1.
    EXPECT_FALSE(click->source);
    EXPECT_FALSE(click->finished());
    EXPECT_FALSE(click->playing());
    EXPECT_FLOAT_EQ(click->progress(), 0.0f);
    engine_.Step(30);
    EXPECT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(AudioManager::Main().sounds.size(), 1u);  // stays, inert
}

// The loop that sleeps while nothing is due runs frames while a sound
// plays, so its end is seen and its callback runs as it would every frame;
// once it has played out, the loop sleeps again.
TEST_F(SoundTest, TheSleepingLoopRunsFramesUntilAPlayingSoundHasCalledBack) {
    engine::Engine& e = engine_.engine();
    // Runs at most ten turns and tells whether the loop slept in one of them, by comparing the
    // sleep counter with its value at the start.
    const auto turnUntilAsleep = [&] {
        const uint64_t sleeps = e.IdleSleeps();
        for (int i = 0; i < 10 && e.IdleSleeps() == sleeps; ++i)
            e.RunTurn(0);
        return e.IdleSleeps() > sleeps;
    };
    ASSERT_TRUE(turnUntilAsleep()) << "a scene without sounds keeps the loop awake";
    auto click = Play("click");
    const uint64_t sleeps = e.IdleSleeps();
    const uint64_t frame = e.time().frameCount;
    // The limit of 30 turns ends the loop if the callback never comes; six turns are expected.
    for (int i = 0; i < 30 && finishedBy.empty(); ++i)
        e.RunTurn(0);
    ASSERT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(finishedBy[0], click.get());
    EXPECT_EQ(e.IdleSleeps(), sleeps) << "the loop slept while the click played";
    EXPECT_EQ(e.time().frameCount - frame, 6u) << "0.1 s in frames of 1/60 s";
    EXPECT_TRUE(turnUntilAsleep()) << "a sound that has played out keeps the loop awake";
}

TEST_F(SoundTest, VolumeAndLoopReachTheSourceInThePerFrameStep) {
    // NewSoundClip makes the sound without starting it, unlike PlayNewSoundClip.
    auto sound = AudioManager::Main().NewSoundClip(ClipNamed("long"), "long", 0.25f, true, false);
    EXPECT_FALSE(sound->playing());
    EXPECT_EQ(sound->source->volume(), 1.0f);  // the source's defaults until the first step
    EXPECT_FALSE(sound->source->loop());
    engine_.Step();
    EXPECT_EQ(sound->source->volume(), 0.25f);
    EXPECT_TRUE(sound->source->loop());
}

TEST_F(SoundTest, LoopingSoundNeverFinishes) {
    auto tune = Play("tune", true);
    engine_.AdvanceTime(2.0);
    EXPECT_TRUE(finishedBy.empty());
    EXPECT_TRUE(tune->playing());
    EXPECT_FALSE(tune->finished());
}

TEST_F(SoundTest, InterruptingSoundPausesThePlayingOnesAndResumesThem) {
    auto a = Play("long");
    auto b = Play("long");
    auto c = Play("long");
    engine_.Step(3);
    c->playing(false);  // already paused: the interruption leaves it alone
    engine_.Step();
    // The position is kept so that the end of the test can show that c has not moved.
    const uint64_t cAt = c->source->timeSamples();

    // The pause takes effect within this call, before any step. Only a and b are noted as
    // interrupted, which is why c stays paused when the others resume.
    auto voice = Play("click", false, true);
    EXPECT_FALSE(a->playing());
    EXPECT_FALSE(b->playing());
    ASSERT_EQ(voice->interruptedSounds.size(), 2u);
    const uint64_t aAt = a->source->timeSamples();
    const uint64_t bAt = b->source->timeSamples();
    // Four steps have run, three and then one, each moving a playing source by 800 samples: 3200
    // in all.
    EXPECT_EQ(aAt, 4 * 800u);

    engine_.Step(5);
    EXPECT_EQ(a->source->timeSamples(), aAt);
    EXPECT_EQ(b->source->timeSamples(), bAt);
    EXPECT_TRUE(finishedBy.empty());
    engine_.Step();  // the interruption has played out
    ASSERT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(finishedBy[0], voice.get());
    // The step that ends the interruption resumes a and b but does not move them yet; the next
    // step adds the first 800 samples.
    EXPECT_TRUE(a->playing());
    EXPECT_TRUE(b->playing());
    EXPECT_EQ(a->source->timeSamples(), aAt);  // from where they paused
    engine_.Step();
    EXPECT_EQ(a->source->timeSamples(), aAt + 800);
    EXPECT_EQ(b->source->timeSamples(), bAt + 800);
    EXPECT_FALSE(c->playing());
    EXPECT_EQ(c->source->timeSamples(), cAt);
}

TEST_F(SoundTest, PausingAnInterruptingSoundResumesTheOthers) {
    auto a = Play("long");
    engine_.Step();
    auto voice = Play("long", false, true);
    EXPECT_FALSE(a->playing());
    // Pausing the interrupting sound by hand gives playback back at once, without a step and
    // without waiting for its end.
    voice->playing(false);
    EXPECT_TRUE(a->playing());
    EXPECT_FALSE(voice->playing());
}

TEST_F(SoundTest, WritingPlayingTrueOnAPlayingSoundPausesIt) {
    auto a = Play("long");
    engine_.Step();
    // Writing true works as a toggle here: the first write pauses the sound and the second lets it
    // go on. A caller that wants the sound to keep playing has to look at playing() first.
    a->playing(true);
    EXPECT_FALSE(a->playing());
    a->playing(true);
    EXPECT_TRUE(a->playing());
}

TEST_F(SoundTest, StoppedSoundNeverCallsBack) {
    auto click = Play("click");
    engine_.Step(2);
    // Stopping is not finishing: no callback comes, even in 60 more frames, ten times the length
    // of the click.
    click->stop();
    EXPECT_FALSE(click->playing());
    engine_.Step(60);
    EXPECT_TRUE(finishedBy.empty());
    EXPECT_FLOAT_EQ(click->progress(), 0.0f);
}

TEST_F(SoundTest, FinishedSoundStartsAgainWithANewSourceAndFinishesAgain) {
    auto click = Play("click");
    engine_.Step(6);
    ASSERT_EQ(finishedBy.size(), 1u);
    // The finished sound has lost its source, so this write has to give it a new one. The callback
    // handed over at the first start is kept and runs again.
    click->playing(true);
    EXPECT_TRUE(click->source);
    EXPECT_TRUE(click->playing());
    engine_.Step(6);
    EXPECT_EQ(finishedBy.size(), 2u);
}

TEST_F(SoundTest, SoundRestartedInItsOwnCallbackPlaysAgain) {
    int calls = 0;
    AudioManager::Main().PlayNewSoundClip(ClipNamed("click"), "click", 1, false, false,
                                          [&](Sound& s) {
                                              // Only the first call restarts the sound; otherwise
                                              // it would start again after each end.
                                              if (++calls == 1)
                                                  s.playing(true);
                                          });
    engine_.Step(6);
    EXPECT_EQ(calls, 1);
    engine_.Step(6);
    EXPECT_EQ(calls, 2);
}

TEST_F(SoundTest, CallbackMayStartAnotherSound) {
    std::shared_ptr<Sound> second;
    // This callback does not add itself to finishedBy, so the one entry found at the end must come
    // from the sound started here.
    AudioManager::Main().PlayNewSoundClip(ClipNamed("click"), "click", 1, false, false,
                                          [&](Sound&) { second = Play("click"); });
    engine_.Step(6);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->playing());
    engine_.Step(6);
    EXPECT_EQ(finishedBy.size(), 1u);
    EXPECT_EQ(finishedBy[0], second.get());
}

TEST_F(SoundTest, MuteFollowsTheSource) {
    auto s = AudioManager::Main().NewSoundClip(ClipNamed("long"), "long", 1, false, false);
    EXPECT_FALSE(s->mute());
    s->mute(true);
    EXPECT_TRUE(s->mute());
    EXPECT_TRUE(s->source->mute());
    // The flag is read from the source, so dropping the source makes mute() false although it was
    // set to true.
    s->source.Reset();
    EXPECT_FALSE(s->mute());
    s->mute(true);  // no source: nothing to do
}

TEST_F(SoundTest, ResetRewindsTheSource) {
    auto a = Play("long");
    engine_.Step(3);
    a->Reset();
    EXPECT_EQ(a->source->timeSamples(), 0u);
    // A Sound constructed directly, not through the manager, refuses both calls with
    // std::logic_error.
    Sound loose(ClipNamed("long"), "loose");
    EXPECT_THROW(loose.Reset(), std::logic_error);
    EXPECT_THROW(loose.PlayOrPause(true, false), std::logic_error);
}

TEST_F(SoundTest, MissingClipFailsNamingIt) {
    auto destroyed = ClipNamed("long");
    // The pointer stays non-null after Destroy(), so the constructor has to notice a destroyed
    // clip as well as a null one.
    destroyed->Destroy();
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* name;
    };
    const Case cases[] = {
        {"by name", [] { Sound s("no_such_clip"); }, "'no_such_clip'"},
        {"empty clip", [] { Sound s(nullptr, "empty_one"); }, "'empty_one'"},
        {"destroyed clip", [&] { Sound s(destroyed, "gone_one"); }, "'gone_one'"},
        {"manager by name", [] { AudioManager::Main().PlayNewSound("absent", 1, false, false); },
         "'absent'"},
    };
    for (const Case& c : cases) {
        try {
            c.make();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const MissingAudioClipError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("named/"), std::string::npos) << e.what();
        }
    }
    // One case went through the manager, and its failure must not leave a half-made sound in the
    // list.
    EXPECT_TRUE(AudioManager::Main().sounds.empty());
}

TEST_F(SoundTest, SoundByNameComesFromThePackagedResources) {
    auto s = AudioManager::Main().PlayNewSound("btn", 1, false, false,
                                               [this](Sound& x) { finishedBy.push_back(&x); });
    EXPECT_EQ(s->clip->name(), "btn");
    // At 800 samples a frame, 3840 samples last 4.8 frames, so the fifth step ends the sound.
    EXPECT_EQ(s->clip->samples(), 3840u);
    engine_.Step(5);  // 80 ms is four frames and a bit
    EXPECT_EQ(finishedBy.size(), 1u);
}

}  // namespace
}  // namespace app
