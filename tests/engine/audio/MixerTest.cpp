/*
 * Exercises the mixer without a device, with the test calling Render where a device thread would.
 * Calls such as SetClip, Play and SetVolume are queued as commands; Render applies them, mixes
 * voices and streams into interleaved stereo floats, and publishes each voice's position and
 * playing state. A test therefore has to render before it reads the effect of a command. SentSeq
 * and AppliedSeq tell how far the render side has come, and Pump moves waiting commands along and
 * lets go of streams nobody else holds. The last test puts rendering on a thread of its own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/audio/AudioListener.h"
#include "engine/audio/AudioStream.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/RingAudioStream.h"

namespace engine {
namespace {

// Frame i of a ramp holds (i + 1) / 1000 left and its negative right.
std::shared_ptr<const std::vector<float>> Ramp(size_t frames) {
    auto d = std::make_shared<std::vector<float>>();
    for (size_t i = 0; i < frames; ++i) {
        // Counting from i + 1 keeps frame 0 different from silence, and lets a sample name its
        // frame: 0.064 can only be frame 63.
        d->push_back((i + 1) / 1000.0f);
        d->push_back(-static_cast<float>(i + 1) / 1000.0f);
    }
    return d;
}

std::shared_ptr<const std::vector<float>> Constant(size_t frames, float v) {
    return std::make_shared<std::vector<float>>(frames * 2, v);
}

class MixerTest : public ::testing::Test {
  protected:
    // The listener's volume is static and outlives the fixture's mixer, so a test that lowers it
    // would otherwise quieten the tests after it.
    void TearDown() override { AudioListener::SetVolume(1.0f); }

    std::vector<float> Render(size_t frames) {
        // Filled with a value no mix can produce, since the output is clamped to 1: a sample that
        // Render failed to write would stand out, even where silence is expected.
        std::vector<float> out(frames * 2, 99.0f);
        mixer_.Render(out.data(), frames);
        return out;
    }

    uint32_t Acquire() {
        auto v = mixer_.AcquireVoice();
        // EXPECT is used because ASSERT cannot return from a function that has a result. On
        // failure the test is marked failed and goes on with voice 0.
        EXPECT_TRUE(v) << v.error().Text();
        return v ? *v : 0;
    }

    // Binds the clip but does not start it; the voice stays silent until the test calls Play.
    uint32_t Voice(std::shared_ptr<const std::vector<float>> data) {
        const uint32_t v = Acquire();
        mixer_.SetClip(v, std::move(data));
        return v;
    }

    // Reads what the last Render published, so a seek or a stop does not show here until another
    // block has been rendered.
    uint64_t Position(uint32_t v) const { return mixer_.Status(v).position.load(); }
    bool Playing(uint32_t v) const { return mixer_.Status(v).playing.load(); }

    Mixer mixer_;
};

TEST_F(MixerTest, SilenceWithoutVoicesAndUntilPlay) {
    for (float s : Render(64))
        EXPECT_EQ(s, 0.0f);
    const uint32_t v = Voice(Constant(100, 0.5f));
    for (float s : Render(64))
        EXPECT_EQ(s, 0.0f);
    EXPECT_FALSE(Playing(v));
    // The clip's command has been applied even though the voice never played: an idle voice does
    // not hold the queue up.
    EXPECT_EQ(mixer_.AppliedSeq(), mixer_.SentSeq());
}

TEST_F(MixerTest, NonLoopingVoiceStopsAtItsLength) {
    const uint32_t v = Voice(Ramp(100));
    mixer_.Play(v);
    auto out = Render(64);
    EXPECT_FLOAT_EQ(out[0], 0.001f);
    EXPECT_FLOAT_EQ(out[1], -0.001f);
    EXPECT_FLOAT_EQ(out[63 * 2], 0.064f);
    EXPECT_EQ(Position(v), 64u);
    EXPECT_TRUE(Playing(v));

    // Only 36 frames of the 100 are left for this block of 64. Index 35 is frame 99 with 0.1, and
    // from index 36 on the block must be silent.
    out = Render(64);
    EXPECT_FLOAT_EQ(out[35 * 2], 0.1f);  // frame 99, the last
    EXPECT_EQ(out[36 * 2], 0.0f);
    EXPECT_EQ(Position(v), 100u);
    EXPECT_FALSE(Playing(v));

    // Playing again from the end starts over.
    mixer_.Play(v);
    out = Render(1);
    EXPECT_FLOAT_EQ(out[0], 0.001f);
}

TEST_F(MixerTest, LoopingVoiceWrapsSampleExact) {
    const uint32_t v = Voice(Ramp(10));
    mixer_.SetLoop(v, true);
    mixer_.Play(v);
    // Thirty-five frames of a ten-frame clip wrap three times inside one block and stop at frame
    // 5, with no gap or repeated frame at the seams.
    auto out = Render(35);
    for (size_t i = 0; i < 35; ++i)
        EXPECT_FLOAT_EQ(out[i * 2], (i % 10 + 1) / 1000.0f) << i;
    EXPECT_EQ(Position(v), 5u);
    EXPECT_TRUE(Playing(v));
}

TEST_F(MixerTest, PauseKeepsThePositionAndStopRewinds) {
    const uint32_t v = Voice(Ramp(100));
    mixer_.Play(v);
    Render(30);
    mixer_.Pause(v);
    for (float s : Render(20))
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(Position(v), 30u);
    mixer_.Play(v);
    // Frame 30 holds 31 / 1000, so playing resumes on the very frame after the last one heard.
    EXPECT_FLOAT_EQ(Render(1)[0], 0.031f);

    mixer_.Stop(v);
    // The block is rendered so that the stop is applied and the rewound position published.
    Render(1);
    EXPECT_EQ(Position(v), 0u);
    EXPECT_FALSE(Playing(v));
    mixer_.SetPosition(v, 70);
    mixer_.Play(v);
    EXPECT_FLOAT_EQ(Render(1)[0], 0.071f);
    mixer_.SetPosition(v, 5000);  // past the end: the end
    Render(1);
    EXPECT_EQ(Position(v), 100u);
}

TEST_F(MixerTest, GainsOfVolumeMuteAndListenerMultiply) {
    struct Case {
        float volume;
        bool mute;
        float listener;
        float expected;
    };
    for (Case c :
         {Case{1, false, 1, 0.5f}, Case{0.5f, false, 1, 0.25f}, Case{1, false, 0.5f, 0.25f},
          Case{0.5f, false, 0.5f, 0.125f}, Case{1, true, 1, 0}, Case{1, false, 0, 0}}) {
        // A fresh voice for each case, released at its end, keeps one case's sound out of the next
        // sum. With both volumes at 0.5 the sample is 0.5 * 0.5 * 0.5 = 0.125.
        const uint32_t v = Voice(Constant(100, 0.5f));
        mixer_.SetVolume(v, c.volume);
        mixer_.SetMute(v, c.mute);
        AudioListener::SetVolume(c.listener);
        mixer_.Play(v);
        auto out = Render(10);
        EXPECT_FLOAT_EQ(out[0], c.expected) << c.volume << " " << c.mute << " " << c.listener;
        EXPECT_FLOAT_EQ(out[19], c.expected);
        EXPECT_EQ(Position(v), 10u);  // a muted voice still moves on
        mixer_.ReleaseVoice(v);
    }
}

TEST_F(MixerTest, VoicesAddUpAndTheSumIsClamped) {
    const uint32_t a = Voice(Constant(10, 0.25f));
    const uint32_t b = Voice(Constant(10, 0.5f));
    mixer_.Play(a);
    mixer_.Play(b);
    EXPECT_FLOAT_EQ(Render(1)[0], 0.75f);
    const uint32_t c = Voice(Constant(10, 0.5f));
    mixer_.Play(c);
    // The sum is 0.25 + 0.5 + 0.5 = 1.25, held to 1. The clips are ten frames long, so the first
    // two voices are still playing in this second block.
    EXPECT_FLOAT_EQ(Render(1)[0], 1.0f);
}

TEST_F(MixerTest, ReleasedSlotIsReusedCleanly) {
    const uint32_t v = Voice(Constant(100, 0.5f));
    mixer_.SetLoop(v, true);
    mixer_.SetVolume(v, 0.1f);
    mixer_.Play(v);
    Render(10);
    mixer_.ReleaseVoice(v);
    // Being given the same slot is what makes the test meaningful. A loop flag left over would put
    // sound at frame 25 and the position at 10 instead of 20.
    const uint32_t w = Voice(Constant(20, 0.5f));
    EXPECT_EQ(w, v);
    mixer_.Play(w);
    auto out = Render(30);
    EXPECT_FLOAT_EQ(out[0], 0.5f);  // defaults again: full volume, no loop
    EXPECT_EQ(out[25 * 2], 0.0f);
    EXPECT_EQ(Position(w), 20u);
}

TEST_F(MixerTest, StreamsPlayBufferedFramesAndCountThem) {
    auto stream = std::make_shared<RingAudioStream>(64);
    ASSERT_TRUE(mixer_.AddStream(stream));
    std::vector<float> in(100 * 2, 0.25f);
    // Write takes what fits and returns that number, so of 100 frames the ring accepts 64 and the
    // caller keeps the other 36.
    EXPECT_EQ(stream->Write(in.data(), 100), 64u);  // full
    EXPECT_EQ(stream->FreeFrames(), 0u);
    EXPECT_EQ(stream->BufferedFrames(), 64u);

    auto out = Render(40);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_EQ(stream->FramesPlayed(), 40u);
    EXPECT_EQ(stream->BufferedFrames(), 24u);

    stream->SetPaused(true);
    for (float s : Render(10))
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(stream->FramesPlayed(), 40u);
    stream->SetPaused(false);

    stream->SetVolume(0.5f);
    out = Render(30);  // 24 buffered, then an underrun
    EXPECT_FLOAT_EQ(out[0], 0.125f);
    EXPECT_EQ(out[24 * 2], 0.0f);
    // The 6 frames of silence after the 24 buffered ones are not counted: 40 + 24 = 64. The count
    // follows sound taken from the ring, not time passed.
    EXPECT_EQ(stream->FramesPlayed(), 64u);

    stream->SetMute(true);
    stream->Write(in.data(), 10);
    for (float s : Render(10))
        EXPECT_EQ(s, 0.0f);
    EXPECT_EQ(stream->FramesPlayed(), 74u);  // muted frames still pass
}

TEST_F(MixerTest, FlushDropsBufferedFramesAndRestartsTheCount) {
    auto stream = std::make_shared<RingAudioStream>(256);
    ASSERT_TRUE(mixer_.AddStream(stream));
    std::vector<float> old(100 * 2, 0.25f), fresh(50 * 2, -0.5f);
    stream->Write(old.data(), 100);
    Render(30);
    // Seventy old frames are still buffered. Both counts must read 0 before another Render, and
    // the next block must begin with the fresh -0.5, not the old 0.25.
    stream->Flush();
    EXPECT_EQ(stream->BufferedFrames(), 0u);
    EXPECT_EQ(stream->FramesPlayed(), 0u);
    stream->Write(fresh.data(), 50);
    EXPECT_EQ(stream->BufferedFrames(), 50u);
    auto out = Render(10);
    EXPECT_FLOAT_EQ(out[0], -0.5f);
    EXPECT_EQ(stream->FramesPlayed(), 10u);
    // A lower bound: 256 less the 50 frames written leaves 206, and the 10 played since may have
    // been given back as well.
    EXPECT_GE(stream->FreeFrames(), 206u);
}

TEST_F(MixerTest, StreamsNobodyHoldsAreDropped) {
    auto stream = std::make_shared<RingAudioStream>(64);
    std::weak_ptr<RingAudioStream> watch = stream;
    ASSERT_TRUE(mixer_.AddStream(stream));
    EXPECT_EQ(mixer_.StreamCount(), 1u);
    stream.reset();
    // This Pump takes the stream off the mixer's list but does not destroy it, since the render
    // side may still be reading it. A Render and a second Pump have to pass before the last
    // reference is gone.
    mixer_.Pump();
    EXPECT_EQ(mixer_.StreamCount(), 0u);
    EXPECT_FALSE(watch.expired());  // until the render thread has let go
    Render(1);
    mixer_.Pump();
    EXPECT_TRUE(watch.expired());
}

// The mixer's limits are failures of the caller's asking, not bugs: past
// them it says so, and a slot freed is a slot to be had again.
TEST_F(MixerTest, VoicesAndStreamsPastTheLimitsAreTooLarge) {
    std::vector<uint32_t> voices;
    for (uint32_t i = 0; i < Mixer::kMaxVoices; ++i)
        voices.push_back(Acquire());
    auto none = mixer_.AcquireVoice();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(none.error().Text(), "the mixer has no free voice: 1024 audio sources exist at once");
    // No Render comes between the release and the new request, so the freed slot counts as free at
    // once on the calling side. The same holds for RemoveStream below.
    mixer_.ReleaseVoice(voices.back());
    EXPECT_TRUE(mixer_.AcquireVoice());

    std::vector<std::shared_ptr<RingAudioStream>> streams;
    for (size_t i = 0; i < Mixer::kMaxStreams; ++i) {
        streams.push_back(std::make_shared<RingAudioStream>(16));
        ASSERT_TRUE(mixer_.AddStream(streams.back())) << i;
    }
    auto extra = std::make_shared<RingAudioStream>(16);
    auto refused = mixer_.AddStream(extra);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(refused.error().Text(), "the mixer takes at most 64 streamed tracks");
    EXPECT_EQ(mixer_.StreamCount(), Mixer::kMaxStreams);
    mixer_.RemoveStream(streams.back());
    EXPECT_TRUE(mixer_.AddStream(extra));
}

TEST_F(MixerTest, CommandsBeyondTheQueueWaitAndKeepTheirOrder) {
    const uint32_t v = Voice(Ramp(100));
    for (int i = 0; i < 20000; ++i)
        mixer_.SetVolume(v, i % 2 ? 0.5f : 0.25f);
    mixer_.SetVolume(v, 1.0f);
    mixer_.Play(v);
    // A block of no frames applies commands without moving a voice, so Play can take effect here
    // and frame 0 is still to come. One such block cannot take in all 20003 commands.
    Render(0);
    EXPECT_LT(mixer_.AppliedSeq(), mixer_.SentSeq());
    // Bounded to ten rounds, so that a queue that stops moving fails the test instead of hanging
    // it.
    for (int i = 0; i < 10 && mixer_.AppliedSeq() < mixer_.SentSeq(); ++i) {
        mixer_.Pump();
        Render(0);
    }
    EXPECT_EQ(mixer_.AppliedSeq(), mixer_.SentSeq());
    // Full volume was sent last. Had an earlier volume been applied after it, this sample would be
    // 0.0005 or 0.00025 instead of 0.001.
    EXPECT_FLOAT_EQ(Render(1)[0], 0.001f);
}

// The render thread runs as a device would while the main thread sends
// commands and a producer feeds a track; run under ThreadSanitizer (the tsan
// preset) this shows the hand-offs are free of data races.
TEST_F(MixerTest, ThreadsMeetOnlyThroughTheQueueAndAtomics) {
    auto stream = std::make_shared<RingAudioStream>(512);
    ASSERT_TRUE(mixer_.AddStream(stream));
    std::atomic<bool> done{false};
    std::thread device([&] {
        std::vector<float> out(256 * 2);
        while (!done.load()) {
            mixer_.Render(out.data(), 256);
            std::this_thread::yield();
        }
    });
    // The producer owns a reference of its own through s. It is gone once the thread is joined, so
    // the reset after the join drops the last one outside the mixer.
    std::thread producer([&, s = stream] {
        std::vector<float> chunk(64 * 2, 0.1f);
        for (int i = 0; i < 2000; ++i) {
            s->Write(chunk.data(), 64);
            if (i % 100 == 0)
                s->Flush();
            std::this_thread::yield();
        }
    });
    auto data = Ramp(300);
    for (int round = 0; round < 300; ++round) {
        const uint32_t v = Acquire();
        mixer_.SetClip(v, data);
        mixer_.SetLoop(v, round % 2 == 0);
        mixer_.Play(v);
        (void)mixer_.Status(v).position.load();
        AudioListener::SetVolume(round % 3 ? 1.0f : 0.5f);
        stream->SetVolume(0.5f);
        mixer_.Pump();
        // Releasing in the round that acquired it keeps 300 rounds from using up voices, and makes
        // slots change hands while the device thread is rendering.
        mixer_.ReleaseVoice(v);
        std::this_thread::yield();
    }
    producer.join();
    stream.reset();
    // The device thread must still run here, because its Render is what raises AppliedSeq; setting
    // done before this loop could leave it waiting forever.
    while (mixer_.AppliedSeq() < mixer_.SentSeq()) {
        mixer_.Pump();
        std::this_thread::yield();
    }
    done = true;
    device.join();
    mixer_.Pump();
    EXPECT_EQ(mixer_.StreamCount(), 0u);
}

}  // namespace
}  // namespace engine
