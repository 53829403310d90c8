#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/audio/AudioMixer.h"
#include "engine/audio/Mixer.h"
#include "engine/audio/SdlAudioDevice.h"

namespace engine {
namespace {

// Under SDL's dummy driver (set for every test) the device thread pulls
// buffers in real time; the mixer plays a short clip to its end there.
TEST(SdlAudioDeviceTest, DeviceThreadPlaysAClipToItsEnd) {
    AudioMixer mixer(AudioDeviceKind::Sdl, nullptr);
    if (mixer.DeviceKind() != AudioDeviceKind::Sdl)
        GTEST_SKIP() << "no SDL audio driver here";
    EXPECT_LE(mixer.device().BufferFrames(), 1024);
    Mixer& m = mixer.mixer();
    auto voice = m.AcquireVoice();
    ASSERT_TRUE(voice) << voice.error().Text();
    const uint32_t v = *voice;
    m.SetClip(v, std::make_shared<std::vector<float>>(2400 * 2, 0.5f));  // 50 ms
    m.Play(v);
    const uint64_t seq = m.SentSeq();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The rendered count is raised after the block that ends the voice, so it
    // is waited for as well.
    while (std::chrono::steady_clock::now() < deadline &&
           (m.AppliedSeq() < seq || m.Status(v).playing.load() ||
            m.Status(v).position.load() < 2400 || m.RenderedFrames() <= 2400u)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(m.AppliedSeq(), seq);
    EXPECT_FALSE(m.Status(v).playing.load());
    EXPECT_EQ(m.Status(v).position.load(), 2400u);
    EXPECT_GT(m.RenderedFrames(), 2400u);
}

}  // namespace
}  // namespace engine
