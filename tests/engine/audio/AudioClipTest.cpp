#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioError.h"
#include "engine/audio/AudioMixer.h"
#include "tests/engine/audio/AudioTestFiles.h"
#include "tests/harness/TestEngine.h"

namespace engine {
namespace {

class AudioClipTest : public ::testing::Test {
  protected:
    std::string dir_ = test::MakeTempDir("audio-clip");
    ~AudioClipTest() override { std::filesystem::remove_all(dir_); }
};

TEST_F(AudioClipTest, DecodesStereoWavAtMixerRateSampleExact) {
    std::vector<int16_t> pcm;
    for (int i = 0; i < 1000; ++i) {
        pcm.push_back(static_cast<int16_t>(i * 16));
        pcm.push_back(static_cast<int16_t>(-i * 16));
    }
    const std::string path = dir_ + "/ramp.wav";
    test::WriteWav16(path, 48000, 2, pcm);

    auto clip = AudioClip::FromFile(path, "ramp");
    EXPECT_EQ(clip->name(), "ramp");
    ASSERT_EQ(clip->samples(), 1000u);
    const auto& d = *clip->data();
    for (int i : {0, 1, 500, 999}) {
        EXPECT_FLOAT_EQ(d[i * 2], i * 16 / 32768.0f) << i;
        EXPECT_FLOAT_EQ(d[i * 2 + 1], -i * 16 / 32768.0f) << i;
    }
}

TEST_F(AudioClipTest, ConvertsMonoAndOtherRatesOnce) {
    // One second of a 24 kHz mono sine becomes one second at 48 kHz on both channels.
    std::vector<int16_t> pcm;
    for (int i = 0; i < 24000; ++i)
        pcm.push_back(static_cast<int16_t>(std::lround(16000 * std::sin(i * 0.05))));
    const std::string path = dir_ + "/mono.wav";
    test::WriteWav16(path, 24000, 1, pcm);

    auto clip = AudioClip::FromFile(path, "mono");
    EXPECT_NEAR(static_cast<double>(clip->samples()), 48000.0, 64.0);
    const auto& d = *clip->data();
    double peak = 0;
    for (size_t i = 0; i < clip->samples(); ++i) {
        EXPECT_EQ(d[i * 2], d[i * 2 + 1]);
        peak = std::max(peak, std::abs(static_cast<double>(d[i * 2])));
    }
    EXPECT_NEAR(peak, 16000 / 32768.0, 0.02);
}

// The packaged clips are Ogg Vorbis encoded from our generator's WAV files;
// the decoded Ogg must match its source in length and, within the codec's
// loss, in its samples.
TEST_F(AudioClipTest, DecodesPackagedOggLikeItsSource) {
    const std::string wav = std::string(POMLARO_BINARY_DIR) + "/tools/clipgen/wav/btn.wav";
    const std::string ogg = std::string(POMLARO_ASSETS_DIR) + "/named/btn.ogg";
    auto source = AudioClip::FromFile(wav, "btn");
    auto decoded = AudioClip::FromFile(ogg, "btn");
    EXPECT_EQ(source->samples(), 3840u);  // 80 ms
    ASSERT_EQ(decoded->samples(), source->samples());
    const auto& a = *source->data();
    const auto& b = *decoded->data();
    for (size_t frame : {100u, 480u, 1000u, 2000u})
        EXPECT_NEAR(b[frame * 2], a[frame * 2], 0.05) << frame;
    // Same timing and shape: the codec's error is small beside the signal.
    double signal = 0, error = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        signal += double(a[i]) * a[i];
        error += (double(b[i]) - a[i]) * (double(b[i]) - a[i]);
    }
    EXPECT_LT(error, 0.01 * signal);
    EXPECT_GT(std::abs(a[200 * 2]), 0.05f);  // the click is audible, not silence
}

TEST_F(AudioClipTest, FailuresNameTheFile) {
    const std::string garbage = dir_ + "/garbage.ogg";
    std::ofstream(garbage) << "this is not audio at all, just some text in a file";
    const std::string empty = dir_ + "/empty.wav";
    std::ofstream(empty).close();
    for (const std::string& path : {dir_ + "/missing.wav", garbage, empty}) {
        try {
            AudioClip::FromFile(path, "x");
            ADD_FAILURE() << path << " decoded";
        } catch (const AudioError& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
    }
}

TEST_F(AudioClipTest, MixerLoadsResourcesByNameAndKeepsThem) {
    std::vector<int16_t> pcm(200, 1000);
    std::filesystem::create_directories(dir_ + "/named");
    test::WriteWav16(dir_ + "/named/tone.wav", 48000, 2, pcm);
    std::ofstream(dir_ + "/named/bad.ogg") << "garbage";
    AudioMixer mixer(AudioDeviceKind::Null, AssetSource::Open(dir_).value());

    auto tone = mixer.LoadClip("tone");
    ASSERT_TRUE(tone);
    EXPECT_EQ(tone->name(), "tone");
    EXPECT_EQ(tone->samples(), 100u);
    EXPECT_EQ(mixer.LoadClip("tone"), tone);
    tone->Destroy();
    auto again = mixer.LoadClip("tone");
    EXPECT_NE(again, tone);
    EXPECT_TRUE(IsLive(again));
    EXPECT_FALSE(IsLive(tone));

    EXPECT_EQ(mixer.LoadClip("nothing"), nullptr);
    EXPECT_EQ(mixer.LoadClip("../audio-clip/tone"), nullptr);
    EXPECT_THROW(mixer.LoadClip("bad"), AudioError);
}

TEST(PackagedClipsTest, EveryAppClipLoadsWithItsLength) {
    AudioMixer mixer(AudioDeviceKind::Null, AssetSource::Open(POMLARO_ASSETS_DIR).value());
    struct Case {
        const char* name;
        uint64_t frames;
    };
    for (Case c :
         {Case{"btn", 3840}, Case{"Pomlaro_MovieIntro", 7 * 48000}, Case{"intro_bgm", 8 * 48000}}) {
        auto clip = mixer.LoadClip(c.name);
        ASSERT_TRUE(clip) << c.name;
        EXPECT_EQ(clip->samples(), c.frames) << c.name;
    }
}

TEST(PackagedClipsTest, BackgroundTuneLoopsWithoutAJump) {
    AudioMixer mixer(AudioDeviceKind::Null, AssetSource::Open(POMLARO_ASSETS_DIR).value());
    auto clip = mixer.LoadClip("intro_bgm");
    ASSERT_TRUE(clip);
    const auto& d = *clip->data();
    const size_t n = clip->samples();
    // The step across the seam is no larger than the tune's ordinary steps.
    double largestStep = 0;
    for (size_t i = 1; i < n; ++i)
        largestStep = std::max(largestStep, std::abs(double(d[i * 2]) - d[(i - 1) * 2]));
    const double seam = std::abs(double(d[0]) - d[(n - 1) * 2]);
    EXPECT_LT(seam, 0.5 * largestStep);
    EXPECT_LT(seam, 0.01);
}

}  // namespace
}  // namespace engine
