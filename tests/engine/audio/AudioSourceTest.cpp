/*
 * Checks that audio sources, and one streamed track, advance with the engine clock when a whole
 * test engine runs on the null device. A test sets a source up, calls Step and reads the position
 * back; a step is 1/60 s by default, which is 800 frames at 48 kHz. Requests made on a source show
 * in its own readings at once, while the sound moves on with the next step. AudioMixer::Require()
 * gives the mixer of a running engine, so an engine must exist before it is called.
 */
#include <gtest/gtest.h>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioMixer.h"
#include "engine/audio/AudioSource.h"
#include "engine/audio/NullAudioDevice.h"
#include "tests/harness/TestEngine.h"

namespace engine {
namespace {

// Samples are interleaved stereo, so the vector holds two floats per frame: 4800 frames are 9600
// floats, or 0.1 s at 48 kHz.
std::shared_ptr<AudioClip> ConstantClip(const std::string& name, size_t frames, float v = 0.5f) {
    return std::make_shared<AudioClip>(name, std::vector<float>(frames * 2, v));
}

class AudioSourceTest : public ::testing::Test {
  protected:
    AudioSourceTest() {
        engine_.Step();  // the first frame has no elapsed time
        source_ = engine_.scenes().CreateObject("Speaker")->AddComponent<AudioSource>();
    }

    test::TestEngine engine_;
    // Borrowed from the scene object that carries it; once a test destroys the source, this
    // pointer must not be used again.
    AudioSource* source_ = nullptr;
};

TEST_F(AudioSourceTest, RunsOnTheNullDeviceHeadless) {
    auto& mixer = AudioMixer::Require();
    EXPECT_EQ(mixer.DeviceKind(), AudioDeviceKind::Null);
    ASSERT_NE(mixer.nullDevice(), nullptr);
    EXPECT_EQ(engine_.engine().Get<AudioOutput>(), &mixer);
}

TEST_F(AudioSourceTest, ConsumesExactlyTheElapsedEngineTime) {
    auto* device = AudioMixer::Require().nullDevice();
    // The count is compared with an earlier reading because the fixture has already stepped the
    // engine. Sixty steps of 1/60 s are one second, hence 48000 frames.
    const uint64_t before = device->ConsumedFrames();
    engine_.Step(60);
    EXPECT_EQ(device->ConsumedFrames() - before, 48000u);
}

// 0.1 s of sound at 60 frames per second: it plays for exactly six frames
// of engine time, then stands at its end.
TEST_F(AudioSourceTest, ClipEndsAfterItsExactLength) {
    source_->SetClip(ConstantClip("tone", 4800));
    source_->Play();
    EXPECT_TRUE(source_->isPlaying());
    EXPECT_EQ(source_->timeSamples(), 0u);
    // Each step moves 800 frames, so five steps reach 4000 of 4800 and the sixth lands exactly on
    // the end. The position then stays at the length instead of going back to 0.
    for (int i = 1; i <= 5; ++i) {
        engine_.Step();
        EXPECT_TRUE(source_->isPlaying()) << i;
        EXPECT_EQ(source_->timeSamples(), 800u * i);
    }
    engine_.Step();
    EXPECT_FALSE(source_->isPlaying());
    EXPECT_EQ(source_->timeSamples(), 4800u);
    EXPECT_DOUBLE_EQ(source_->time(), 0.1);
    engine_.Step(3);
    EXPECT_EQ(source_->timeSamples(), 4800u);
}

// Cutting each step down to 685 whole frames would give 47950 after 70 steps, 50 short of a
// second. The remainder has to pass from step to step for the total to come out at 48000.
TEST_F(AudioSourceTest, OddFrameStepsCarryTheFraction) {
    test::TestEngineOptions o;
    o.step = 1.0 / 70.0;  // 685.71... frames per step
    test::TestEngine e(o);
    e.Step();
    // Fetched after the second engine is built, so that this is the device e drives and not the
    // fixture's.
    auto* device = AudioMixer::Require().nullDevice();
    e.Step(70);
    EXPECT_EQ(device->ConsumedFrames(), 48000u);
    e.Step(7);
    EXPECT_EQ(device->ConsumedFrames(), 52800u);
}

TEST_F(AudioSourceTest, ReadsGiveWhatWasAskedBeforeTheMixerApplies) {
    source_->SetClip(ConstantClip("tone", 48000));
    // The position reads back as 1200 before any step has run; one step of playing then adds 800
    // to make 2000.
    source_->SetTimeSamples(1200);
    EXPECT_EQ(source_->timeSamples(), 1200u);
    source_->Play();
    engine_.Step();
    EXPECT_EQ(source_->timeSamples(), 2000u);
    source_->Pause();
    EXPECT_FALSE(source_->isPlaying());
    engine_.Step(2);
    EXPECT_EQ(source_->timeSamples(), 2000u);
    // Seeking while paused moves the position without starting the sound: 0.5 s is frame 24000,
    // and it stays there until Play and a step add 800.
    source_->SetTime(0.5);
    EXPECT_EQ(source_->timeSamples(), 24000u);
    EXPECT_DOUBLE_EQ(source_->time(), 0.5);
    source_->Play();
    engine_.Step();
    EXPECT_EQ(source_->timeSamples(), 24800u);
    source_->Stop();
    EXPECT_EQ(source_->timeSamples(), 0u);
    engine_.Step();
    EXPECT_EQ(source_->timeSamples(), 0u);
    EXPECT_FALSE(source_->isPlaying());
}

TEST_F(AudioSourceTest, LoopingSourceNeverStops) {
    source_->SetClip(ConstantClip("tone", 1000));
    source_->SetLoop(true);
    source_->Play();
    engine_.Step(60);
    EXPECT_TRUE(source_->isPlaying());
    // The clip fits 48 times into the second, so the position comes back to 0. A stopped source
    // reads 0 too, which is why isPlaying is checked as well.
    EXPECT_EQ(source_->timeSamples(), 48000u % 1000u);
}

TEST_F(AudioSourceTest, SettersKeepTheirValues) {
    // Volume is clamped to 1, so 1.5 reads back as 1.
    source_->SetVolume(1.5f);
    EXPECT_EQ(source_->volume(), 1.0f);
    source_->SetVolume(0.25f);
    EXPECT_EQ(source_->volume(), 0.25f);
    source_->SetMute(true);
    EXPECT_TRUE(source_->mute());
    source_->SetLoop(true);
    EXPECT_TRUE(source_->loop());
    EXPECT_FALSE(source_->isPlaying());
    source_->Play();  // no clip: nothing to play
    EXPECT_FALSE(source_->isPlaying());
}

TEST_F(AudioSourceTest, DestroyedSourceFreesItsVoice) {
    // The source is destroyed while looping and in the middle of its clip, so state left on its
    // slot would show on the next source as playing or as a position other than 0.
    source_->SetClip(ConstantClip("tone", 48000));
    source_->SetLoop(true);
    source_->Play();
    engine_.Step();
    engine_.scenes().Destroy(source_);
    engine_.Step();
    // A new source on the freed slot starts clean.
    auto* next = engine_.scenes().CreateObject("Other")->AddComponent<AudioSource>();
    next->SetClip(ConstantClip("short", 100));
    EXPECT_FALSE(next->isPlaying());
    EXPECT_EQ(next->timeSamples(), 0u);
    engine_.Step();
    EXPECT_FALSE(next->isPlaying());
    EXPECT_EQ(next->timeSamples(), 0u);
}

// With every voice of the mixer taken, a source plays nothing, keeps why,
// and the failure is reported once however often it is asked.
TEST_F(AudioSourceTest, SourceWithoutAFreeVoiceStaysSilentAndSaysWhy) {
    Mixer& mixer = AudioMixer::Require().mixer();
    // All the voices can be taken here although source_ already exists, so a source does not hold
    // a voice merely by having been added.
    for (uint32_t i = 0; i < Mixer::kMaxVoices; ++i)
        ASSERT_TRUE(mixer.AcquireVoice()) << i;
    // Three calls and a step follow that could each run into the missing voice, yet the count may
    // rise by one only.
    const size_t failures = engine_.engine().FailureCount();
    source_->SetClip(ConstantClip("tone", 4800));
    source_->Play();
    source_->SetVolume(0.5f);
    engine_.Step();
    EXPECT_FALSE(source_->isPlaying());
    EXPECT_EQ(source_->timeSamples(), 0u);
    EXPECT_EQ(source_->volume(), 0.5f);
    ASSERT_TRUE(source_->error());
    EXPECT_EQ(source_->error()->kind, ErrorKind::TooLarge);
    EXPECT_EQ(source_->error()->Text(),
              "the audio source on Speaker: the mixer has no free voice: 1024 audio sources "
              "exist at once");
    EXPECT_EQ(engine_.engine().FailureCount(), failures + 1);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A streamed track from the engine's audio output plays at the engine
// clock's pace on the null device and goes when its holder drops it.
TEST(AudioOutputTest, TrackPlaysAtTheEngineClockPace) {
    test::TestEngine engine;
    engine.Step();
    auto* output = engine.engine().Get<AudioOutput>();
    ASSERT_NE(output, nullptr);
    auto created = output->CreateStream();
    ASSERT_TRUE(created) << created.error().Text();
    std::shared_ptr<AudioStream> track = std::move(created).value();
    // Of the 4000 frames written, three steps play 2400 and leave 1600. The later three steps
    // could take 2400 again but find 1600, so the count ends at 4000.
    std::vector<float> frames(4000 * 2, 0.1f);
    EXPECT_EQ(track->Write(frames.data(), 4000), 4000u);
    engine.Step(3);
    EXPECT_EQ(track->FramesPlayed(), 2400u);
    EXPECT_EQ(track->BufferedFrames(), 1600u);
    track->SetPaused(true);
    engine.Step(2);
    EXPECT_EQ(track->FramesPlayed(), 2400u);
    track->SetPaused(false);
    engine.Step(3);  // 1600 left, then it runs dry: the clock stops with the sound
    EXPECT_EQ(track->FramesPlayed(), 4000u);
    track->Flush();
    EXPECT_EQ(track->FramesPlayed(), 0u);

    auto& mixer = AudioMixer::Require().mixer();
    EXPECT_EQ(mixer.StreamCount(), 1u);
    // Dropping the last outside reference does not itself shorten the mixer's list; the engine
    // step that follows does.
    track.reset();
    engine.Step();
    EXPECT_EQ(mixer.StreamCount(), 0u);
}

}  // namespace
}  // namespace engine
