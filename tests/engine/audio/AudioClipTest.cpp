#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/audio/AudioClip.h"
#include "engine/audio/AudioDecoder.h"
#include "engine/audio/AudioMixer.h"
#include "tests/engine/audio/AudioTestFiles.h"
#include "tests/harness/TestEngine.h"

namespace engine {
namespace {

// The folder is made before the test body and removed in the destructor, so it goes even when an
// ASSERT leaves the test early.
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
    ASSERT_TRUE(clip) << clip.error().Text();
    EXPECT_EQ((*clip)->name(), "ramp");
    ASSERT_EQ((*clip)->samples(), 1000u);
    const auto& d = *(*clip)->data();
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

    auto loaded = AudioClip::FromFile(path, "mono");
    ASSERT_TRUE(loaded) << loaded.error().Text();
    const auto& clip = *loaded;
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
    auto sourceClip = AudioClip::FromFile(wav, "btn");
    auto decodedClip = AudioClip::FromFile(ogg, "btn");
    ASSERT_TRUE(sourceClip) << sourceClip.error().Text();
    ASSERT_TRUE(decodedClip) << decodedClip.error().Text();
    const auto& source = *sourceClip;
    const auto& decoded = *decodedClip;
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
    struct Case {
        std::string path;
        ErrorKind kind;
    };
    for (const Case& c : {Case{dir_ + "/missing.wav", ErrorKind::NotFound},
                          Case{garbage, ErrorKind::BadData}, Case{empty, ErrorKind::BadData}}) {
        auto clip = AudioClip::FromFile(c.path, "x");
        ASSERT_FALSE(clip) << c.path << " decoded";
        EXPECT_EQ(clip.error().kind, c.kind) << clip.error().Text();
        EXPECT_NE(clip.error().Text().find("cannot decode audio file " + c.path), std::string::npos)
            << clip.error().Text();
    }
}

// Sound in memory that would decode past its caller's limit stops there.
TEST_F(AudioClipTest, BytesPastTheLimitAreTooLarge) {
    const std::string path = dir_ + "/second.wav";
    test::WriteWav16(path, 48000, 2, std::vector<int16_t>(48000 * 2, 1000));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    auto whole = DecodeAudioBytes(bytes, "second");
    ASSERT_TRUE(whole) << whole.error().Text();
    EXPECT_EQ(whole->size(), 48000u * 2);
    auto cut = DecodeAudioBytes(bytes, "second", 48000 * 2 * sizeof(float) / 2);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().kind, ErrorKind::TooLarge);
    EXPECT_EQ(cut.error().Text(),
              "cannot decode audio file second: it decodes to more than 192000 bytes");
}

TEST_F(AudioClipTest, MixerLoadsResourcesByNameAndKeepsThem) {
    std::vector<int16_t> pcm(200, 1000);
    std::filesystem::create_directories(dir_ + "/named");
    test::WriteWav16(dir_ + "/named/tone.wav", 48000, 2, pcm);
    std::ofstream(dir_ + "/named/bad.ogg") << "garbage";
    AudioMixer mixer(AudioDeviceKind::Null, AssetSource::Open(dir_).value());

    auto loaded = mixer.LoadClip("tone");
    ASSERT_TRUE(loaded) << loaded.error().Text();
    auto tone = *loaded;
    EXPECT_EQ(tone->name(), "tone");
    EXPECT_EQ(tone->samples(), 100u);
    EXPECT_EQ(*mixer.LoadClip("tone"), tone);
    tone->Destroy();
    auto again = *mixer.LoadClip("tone");
    EXPECT_NE(again, tone);
    EXPECT_TRUE(IsLive(again));
    EXPECT_FALSE(IsLive(tone));

    // A missing clip is told apart from a broken one: a sound by name
    // reports the first as a missing clip and fails with the second.
    for (const char* name : {"nothing", "../audio-clip/tone"}) {
        auto missing = mixer.LoadClip(name);
        ASSERT_FALSE(missing) << name;
        EXPECT_EQ(missing.error().kind, ErrorKind::NotFound) << name;
        EXPECT_EQ(missing.error().Text(),
                  "no audio clip '" + std::string(name) + "' in the folder of named assets");
    }
    auto bad = mixer.LoadClip("bad");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, ErrorKind::BadData);
    EXPECT_NE(bad.error().Text().find("named/bad.ogg"), std::string::npos) << bad.error().Text();
}

// A scene about to load names its clips: they are decoded ahead, and the
// load takes what came of it, the same clip or the same error.
TEST_F(AudioClipTest, ClipsNamedByASceneAboutToLoadAreDecodedAheadWithTheSameOutcome) {
    std::vector<int16_t> pcm(200, 1000);
    std::filesystem::create_directories(dir_ + "/named");
    test::WriteWav16(dir_ + "/named/tone.wav", 48000, 2, pcm);
    std::ofstream(dir_ + "/named/bad.ogg") << "garbage";
    const auto assets = AssetSource::Open(dir_).value();
    AudioMixer direct(AudioDeviceKind::Null, assets);
    AudioMixer ahead(AudioDeviceKind::Null, assets);
    // Texts that name no clip (an object's name, a path, a colour) are passed over.
    ahead.Prefetch({"tone", "bad", "Canvas/Movie", "#2B3145", "../named/tone", "tone"});
    for (const char* name : {"tone", "bad", "nothing"}) {
        SCOPED_TRACE(name);
        const auto expected = direct.LoadClip(name);
        const auto got = ahead.LoadClip(name);
        ASSERT_EQ(bool(got), bool(expected));
        if (expected) {
            EXPECT_EQ((*got)->samples(), (*expected)->samples());
            EXPECT_EQ(*(*got)->data(), *(*expected)->data());
        } else {
            EXPECT_EQ(got.error().kind, expected.error().kind);
            EXPECT_EQ(got.error().Text(), expected.error().Text());
        }
    }
    // Once taken, the clip is kept as a loaded one is.
    EXPECT_EQ(*ahead.LoadClip("tone"), *ahead.LoadClip("tone"));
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
        ASSERT_TRUE(clip) << c.name << ": " << clip.error().Text();
        EXPECT_EQ((*clip)->samples(), c.frames) << c.name;
    }
}

TEST(PackagedClipsTest, BackgroundTuneLoopsWithoutAJump) {
    AudioMixer mixer(AudioDeviceKind::Null, AssetSource::Open(POMLARO_ASSETS_DIR).value());
    auto loaded = mixer.LoadClip("intro_bgm");
    ASSERT_TRUE(loaded) << loaded.error().Text();
    const auto& clip = *loaded;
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
